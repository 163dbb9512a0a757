/*
 * Maps the five finger conditions to and from their names, and gives each condition the numbers
 * that shape what a reader finds in a capture. The names come from one table, indexed by the
 * enum's value.
 */
#include "sim/fingers/finger_condition.h"

namespace sim {
namespace {

// Must stay in FingerCondition's order, because the index is the enum value.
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

// The fields follow ConditionEffects' order: lost, wetLoss, falsePoints, falseEndings, jitter,
// turn, kindFlips, smear. For example, a dry finger loses 30% of its points and gains 12 false
// points on average, 85% of them endings. Partial shares Normal's numbers; its losses come from
// the placement over the sensor's edge.
ConditionEffects EffectsOf(FingerCondition condition) {
    switch (condition) {
        case FingerCondition::Normal:
        case FingerCondition::Partial:
            return {0.08, 0.0, 2.0, 0.5, 1.2, 0.08, 0.03, 0.0};
        case FingerCondition::Dry:
            return {0.30, 0.0, 12.0, 0.85, 1.8, 0.14, 0.08, 0.0};
        case FingerCondition::Wet:
            return {0.12, 0.45, 8.0, 0.2, 1.8, 0.14, 0.25, 0.0};
        case FingerCondition::Smudged:
            return {0.20, 0.0, 6.0, 0.5, 1.8, 0.20, 0.10, 4.0};
    }
    // Reached only for a value outside the enum.
    return EffectsOf(FingerCondition::Normal);
}

// Gives "normal|dry|wet|partial|smudged", with no separator before the first name.
std::string FingerConditionNames() {
    std::string names;
    for (int i = 0; i < kFingerConditions; ++i)
        names += std::string(i ? "|" : "") + kNames[i];
    return names;
}

}  // namespace sim
