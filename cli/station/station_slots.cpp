#include "cli/station/station_slots.h"

#include <algorithm>

#include "cli/files/cli_files.h"

bool IsPortPattern(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

bool ExpandStationSlots(const std::vector<std::string>& texts, std::vector<StationSlot>* slots,
                        std::string* error) {
    slots->clear();
    for (const std::string& text : texts) {
        std::vector<StationSlot> found;
        if (IsPortPattern(text)) {
            for (const std::string& port : MatchPortPattern(text))
                found.push_back({LastNameOf(port), port});
            if (found.empty()) {
                *error = "--ports " + text +
                         " matches no port now; plug the fixture's adapters "
                         "in, or name the ports one by one";
                return false;
            }
        } else {
            found.push_back({text, text});
        }
        for (const StationSlot& slot : found) {
            bool twice = std::any_of(slots->begin(), slots->end(), [&](const StationSlot& s) {
                return s.port == slot.port || s.name == slot.name;
            });
            if (twice) {
                *error = "--ports names " + slot.port + " twice; each slot needs a port of its own";
                return false;
            }
            slots->push_back(slot);
        }
    }
    if (slots->empty()) {
        *error = "station needs --ports: the fixture's ports, one by one or by a pattern";
        return false;
    }
    return true;
}
