#pragma once
// quorvel-cli station: the settings completed with their defaults, the simulated fixture when
// asked for, the station run, and the line it ends with.
#include <functional>
#include <ostream>
#include <string>

#include "cli/station/station_settings.h"

struct StationOutcome {
    int exitCode = 0;
    std::string message;  // the run's last line: its counts, or what stopped it
};

// settings.slots is ignored when simulate: the fixture makes them. live: draw the table in place.
StationOutcome RunStationAction(StationSettings settings, bool simulate,
                                const std::function<void(const std::string&)>& write, bool live);
inline StationOutcome RunStationAction(const StationSettings& settings, bool simulate,
                                       std::ostream& out, bool live) {
    return RunStationAction(
        settings, simulate, [&out](const std::string& text) { out << text << std::flush; }, live);
}
