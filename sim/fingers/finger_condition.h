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

// What a condition does to the minutiae that a reader finds in a capture (see placed_minutiae.h).
struct ConditionEffects {
    double lost;          // the share of the finger's minutiae that the capture misses
    double wetLoss;       // lost in addition where the finger is wettest, scaled by the wetness
    double falsePoints;   // points that the capture shows and the finger has not, on average
    double falseEndings;  // the share of those false points that are endings, the rest forks
    double jitter;        // pixels: the spread of a point's position as read
    double turn;          // radians: the spread of a point's direction as read
    double kindFlips;     // the share of points read as the other kind (an ending as a fork)
    double smear;         // pixels: how far a point moves along the slide, at most
};

// A dry finger's ridges break (points lost, false endings); a wet one's run together (points
// lost where it is wettest, false forks, kinds misread); a smudged one's are smeared along the
// slide; a partial placement reads as a normal one, and the sensor's edge cuts it.
ConditionEffects EffectsOf(FingerCondition condition);

}  // namespace sim
