#pragma once
// The state of a finger as it is placed on the sensor. Each placement may differ: a dry finger
// leaves broken ridges, a wet one merged ridges, a partial placement leaves part of the finger off
// the sensor, a smudged one smears the ridges along one direction.
#include <string>

namespace sim {

enum class FingerCondition { Normal, Dry, Wet, Partial, Smudged };
enum : int { kFingerConditions = 5 };

// "normal", "dry", "wet", "partial", "smudged".
const char* FingerConditionName(FingerCondition condition);
bool ParseFingerCondition(const std::string& name, FingerCondition* condition);

// The names, separated by "|", for usage texts.
std::string FingerConditionNames();

}  // namespace sim
