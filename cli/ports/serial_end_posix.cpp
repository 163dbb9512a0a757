/*
 * Serial ends on POSIX are plain file descriptors from link/serial_line. OpenSerialEnd picks the
 * read-only listening open or the nonblocking duplex one, and turns the link's failure code and
 * errno into a message. WaitForSerialEnds polls up to eight descriptors for input. ReadSerialEnd
 * and WriteSerialEnd work on the descriptor without blocking.
 */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "cli/ports/serial_end.h"
#include "link/port_device_path.h"
#include "link/serial_line.h"

namespace {

// How long, in milliseconds, a write waits for the line to take more bytes before it gives up.
enum { WRITE_LIMIT_MS = 1000 };

int Descriptor(SerialEnd end) {
    return static_cast<int>(end);
}

std::string Explain(const std::string& name, int failure, int baudRate, int error) {
    std::string reason = std::string(" (") + std::strerror(error) + ")";
    switch (failure) {
        case SERIAL_LINE_RATE_UNKNOWN:
            return name + ": the system takes no rate of " + std::to_string(baudRate) + " baud";
        case SERIAL_LINE_IN_USE:
            return name + ": in use by another program" + reason;
        case SERIAL_LINE_NOT_A_TERMINAL:
            return name + ": not a serial device" + reason;
        case SERIAL_LINE_REFUSED_SETTINGS:
            return name + ": does not take a raw line at " + std::to_string(baudRate) + " baud" +
                   reason;
        default:
            return name + ": cannot be opened" + reason;
    }
}

}  // namespace

SerialEnd OpenSerialEnd(const PortChoice& port, int baudRate, SerialEndUse use,
                        std::string* error) {
    // A numbered port uses the device the link has for that number, which PreparePort may have set
    // to a path.
    std::string path = port.path.empty() ? std::string(ModulePortDevice(port.number)) : port.path;
    int failure = 0;
    int line = use == SERIAL_END_RECEIVE_ONLY
                   ? OpenListeningSerialLine(path.c_str(), baudRate, &failure)
                   : OpenSerialLine(path.c_str(), baudRate, SERIAL_LINE_NONBLOCKING, &failure);
    if (line < 0) {
        *error = Explain(port.name, failure, baudRate, errno);
        return NO_SERIAL_END;
    }
    return line;
}

void CloseSerialEnd(SerialEnd end) {
    CloseSerialLine(Descriptor(end));
}

unsigned WaitForSerialEnds(const SerialEnd* ends, int count, int waitMs) {
    pollfd ready[8];
    // Ends past the eighth are not watched; their bits stay 0.
    count = count < 8 ? count : 8;
    for (int i = 0; i < count; ++i)
        ready[i] = {Descriptor(ends[i]), POLLIN, 0};
    // A poll error is reported like a time-out, as 0.
    if (poll(ready, static_cast<nfds_t>(count), waitMs) <= 0)
        return 0;
    unsigned bits = 0;
    for (int i = 0; i < count; ++i) {
        // A hang-up or an error is for the read to tell.
        if (ready[i].revents != 0)
            bits |= 1u << i;
    }
    return bits;
}

int ReadSerialEnd(SerialEnd end, uint8_t* bytes, size_t size, std::string* why) {
    ssize_t count = read(Descriptor(end), bytes, size);
    if (count > 0)
        return static_cast<int>(count);
    // EAGAIN on a nonblocking descriptor with nothing waiting, or an interrupted read, means
    // nothing yet.
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // A read of nothing from a line that is ready: the device hung up.
    *why = count < 0 ? std::strerror(errno) : "it hung up";
    return -1;
}

bool WriteSerialEnd(SerialEnd end, const uint8_t* bytes, size_t count, std::string* why) {
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(Descriptor(end), bytes + done, count - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            *why = std::strerror(errno);
            return false;
        }
        // After EAGAIN, or a write of nothing, the loop waits up to a second for room. A time-out
        // returns false with an empty reason. Each wait restarts the second, so a slow line that
        // keeps taking bytes never times out.
        pollfd ready{Descriptor(end), POLLOUT, 0};
        if (poll(&ready, 1, WRITE_LIMIT_MS) != 1) {
            why->clear();
            return false;
        }
    }
    return true;
}

bool SetSerialEndRate(SerialEnd end, int baudRate) {
    // Only 1 from SetSerialLineRate counts as success.
    return SetSerialLineRate(Descriptor(end), baudRate) == 1;
}
