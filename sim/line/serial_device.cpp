/*
 * Opens a serial device through OpenSerialLine in non-blocking mode. On failure it turns the
 * reported kind of failure and errno into a message that names the path.
 */
#include "sim/line/serial_device.h"

#include <cerrno>
#include <cstring>

#include "link/serial_line.h"

namespace sim {

int OpenSerialDevice(const std::string& path, int baud, std::string* error) {
    int failure = 0;
    int fd = OpenSerialLine(path.c_str(), baud, SERIAL_LINE_NONBLOCKING, &failure);
    if (fd >= 0)
        return fd;
    // errno is read at once, before building the message strings, and is added to each message
    // except the one for an unknown rate.
    std::string reason = std::strerror(errno);
    switch (failure) {
        case SERIAL_LINE_RATE_UNKNOWN:
            *error = path + ": the system takes no rate of " + std::to_string(baud) + " baud";
            break;
        case SERIAL_LINE_IN_USE:
            *error = path + ": in use by another program (" + reason + ")";
            break;
        case SERIAL_LINE_NOT_A_TERMINAL:
            *error = path + ": not a serial device (" + reason + ")";
            break;
        case SERIAL_LINE_REFUSED_SETTINGS:
            *error = path + ": does not take a raw line at " + std::to_string(baud) + " baud (" +
                     reason + ")";
            break;
        default:
            *error = path + ": " + reason;
    }
    return -1;
}

}  // namespace sim
