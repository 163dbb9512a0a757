#include <algorithm>

#include "cli/ports/serial_ports.h"
#include "cli/station/station_slots.h"

// The COM names the system lists, matched as a file name is (COM1? for COM10..COM19).
std::vector<std::string> MatchPortPattern(const std::string& pattern) {
    std::vector<std::string> ports;
    for (const SerialPortInfo& port : ListSerialPorts()) {
        if (MatchesPortPattern(pattern, port.path))
            ports.push_back(port.path);
    }
    std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return ports;
}
