#include "sim/fingers/finger_condition.h"

namespace sim {
namespace {

const char* const kNames[kFingerConditions] = {"normal", "dry", "wet", "partial", "smudged"};

}  // namespace

const char* FingerConditionName(FingerCondition condition) {
    return kNames[static_cast<int>(condition)];
}

bool ParseFingerCondition(const std::string& name, FingerCondition* condition) {
    for (int i = 0; i < kFingerConditions; ++i) {
        if (name == kNames[i]) {
            *condition = static_cast<FingerCondition>(i);
            return true;
        }
    }
    return false;
}

std::string FingerConditionNames() {
    std::string names;
    for (int i = 0; i < kFingerConditions; ++i)
        names += std::string(i ? "|" : "") + kNames[i];
    return names;
}

}  // namespace sim
