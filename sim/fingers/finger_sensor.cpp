/*
 * Decides, at each capture attempt, which finger (if any) lies on the simulated sensor. place,
 * lift, setAuto and setScript all go through reset, which sets the policy and zeroes the attempt
 * count; capture then counts one attempt and answers by the policy. The parsing helpers turn text
 * such as "auto:3" or "2@1-3,5@6-6" into these calls.
 */
#include "sim/fingers/finger_sensor.h"

#include <sstream>

namespace sim {

void FingerSensor::reset(Policy policy, uint32_t finger, FingerCondition condition) {
    policy_ = policy;
    finger_ = finger;
    condition_ = condition;
    attempts_ = 0;
    // Clearing attempts makes a new policy start again from attempt 1.
    ranges_.clear();
}

void FingerSensor::lift() {
    reset(Policy::None, 0, FingerCondition::Normal);
}
void FingerSensor::place(uint32_t finger, FingerCondition condition) {
    // Finger 0 means nothing is placed, the same as lift.
    reset(finger ? Policy::Fixed : Policy::None, finger, condition);
}
void FingerSensor::setAuto(uint32_t finger, FingerCondition condition) {
    // Auto with finger 0 uses finger 1.
    reset(Policy::Auto, finger ? finger : 1, condition);
}

void FingerSensor::setScript(std::vector<FingerRange> ranges) {
    reset(Policy::Script, 0, FingerCondition::Normal);
    // Set after reset, because reset clears the ranges.
    ranges_ = std::move(ranges);
}

uint32_t FingerSensor::capture() {
    // Counted for every policy, None included, so attempts are numbered from 1.
    ++attempts_;
    switch (policy_) {
        case Policy::None:
            return 0;
        case Policy::Fixed:
            return finger_;
        case Policy::Auto:
            // On at attempts 1, 3, 5...: every wait for a finger or for a lift ends within two.
            return attempts_ % 2 == 1 ? finger_ : 0;
        case Policy::Script:
            // The first range that holds the attempt wins when ranges overlap; for "3@2-4",
            // attempts 2, 3 and 4 give finger 3, and attempts 1 and 5 give 0.
            for (const FingerRange& range : ranges_) {
                if (attempts_ >= range.from && attempts_ <= range.to)
                    return range.finger;
            }
            return 0;
    }
    return 0;
}

// Digits only, with no sign or spaces, from 1 to `highest`, so "0" fails; the 10-digit cap keeps
// the number within uint64_t before the range check.
bool ParsePositive(const std::string& text, uint32_t highest, uint32_t* value) {
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number < 1 || number > highest)
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// Each comma-separated item is FINGER@FROM-TO, and the dash is searched only after the '@'.
// *ranges is written only when every item parses, so a bad item leaves the old script as it was;
// an empty text yields no items and fails before text.back() is read.
bool ParseFingerScript(const std::string& text, std::vector<FingerRange>* ranges) {
    std::vector<FingerRange> parsed;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        size_t at = item.find('@');
        size_t dash = item.find('-', at == std::string::npos ? 0 : at);
        if (at == std::string::npos || dash == std::string::npos)
            return false;
        FingerRange range{};
        if (!ParsePositive(item.substr(0, at), UINT32_MAX, &range.finger) ||
            !ParsePositive(item.substr(at + 1, dash - at - 1), UINT32_MAX, &range.from) ||
            !ParsePositive(item.substr(dash + 1), UINT32_MAX, &range.to) || range.from > range.to) {
            return false;
        }
        parsed.push_back(range);
    }
    // getline drops a trailing empty item: "1@1-2," is as malformed as ",1@1-2".
    if (parsed.empty() || text.back() == ',')
        return false;
    *ranges = std::move(parsed);
    return true;
}

// Accepts "none", "auto", "auto:N" or a bare N; the rfind at 0 tests for the "auto:" prefix. A
// bare N always sets the Fixed policy, because ParsePositive refuses 0.
bool ApplyFingerPolicy(const std::string& text, FingerSensor* sensor) {
    uint32_t finger = 1;
    if (text == "none") {
        sensor->lift();
    } else if (text == "auto") {
        sensor->setAuto(1);
    } else if (text.rfind("auto:", 0) == 0) {
        if (!ParsePositive(text.substr(5), UINT32_MAX, &finger))
            return false;
        sensor->setAuto(finger);
    } else {
        if (!ParsePositive(text, UINT32_MAX, &finger))
            return false;
        sensor->place(finger);
    }
    return true;
}

}  // namespace sim
