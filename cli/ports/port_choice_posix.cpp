/*
 * Turns --port text into a PortChoice on POSIX and explains failed opens. A plain number keeps its
 * own port number and the link's device for it. Text with a slash becomes a device path on the
 * last port number, which PreparePort binds with SetModulePortDevice before the link opens.
 * ExplainPortFailure and PortDevicePresent resolve the same path and stat it. For an existing
 * character device, ExplainPortFailure repeats the link's open to find the step the system
 * refuses.
 */
#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "cli/ports/port_choice.h"
#include "link/module_port.h"
#include "link/port_device_path.h"
#include "link/serial_line.h"

namespace {

// A device given by its path goes on the last port number; the run uses no other.
enum { DEVICE_PATH_PORT = LAST_PORT_NUMBER };

}  // namespace

bool ParsePortText(const std::string& text, PortChoice* choice, std::string* error) {
    int number = 0;
    int read = ParsePortNumber(text, &number, error);
    // A negative result already carries ParsePortNumber's out-of-range message.
    if (read < 0)
        return false;
    if (read > 0) {
        choice->number = number;
        choice->path.clear();
        choice->name = "port " + text + " (" + ModulePortDevice(number) + ")";
        return true;
    }
    // Text that is neither digits nor a path, such as "COM3", stops here; "./tty" or
    // "/dev/ttyUSB0" passes on, and whether it exists is left to the open.
    if (text.find('/') == std::string::npos) {
        *error =
            "port '" + text + "' is neither a number 1..255 nor a device path such as /dev/ttyUSB0";
        return false;
    }
    *choice = DevicePortChoice(text);
    return true;
}

PortChoice DevicePortChoice(const std::string& path) {
    PortChoice choice;
    choice.number = DEVICE_PATH_PORT;
    choice.path = path;
    choice.name = path;
    return choice;
}

bool PreparePort(const PortChoice& choice, std::string* error) {
    // A numbered port already has its device; only a path needs binding.
    if (choice.path.empty())
        return true;
    if (!SetModulePortDevice(choice.number, choice.path.c_str())) {
        *error = choice.path + ": the path is too long for a device path";
        return false;
    }
    return true;
}

namespace {

// The system's text for an errno value, in brackets.
std::string Reason(int error) {
    return std::string(" (") + std::strerror(error) + ")";
}

std::string Denied(const std::string& path, int error) {
    return path + ": permission denied" + Reason(error) + " - is the user in the dialout group?";
}

// Opens the device once more as the port does (link/serial_line.h) and says which step the system
// refuses, and why.
std::string ProbeOpenDevice(const std::string& path, int baudRate) {
    int failure = 0;
    int probe = OpenSerialLine(path.c_str(), baudRate, SERIAL_LINE_NONBLOCKING, &failure);
    // errno is kept at once, before to_string and the string building can change it.
    int error = errno;
    std::string rate = std::to_string(baudRate) + " baud";
    // The failure was passing: the probe is closed again at once so it holds nothing.
    if (probe >= 0) {
        CloseSerialLine(probe);
        return path + ": could not be opened at " + rate +
               " a moment ago, and opens now - try again";
    }
    switch (failure) {
        case SERIAL_LINE_RATE_UNKNOWN:
            return path + ": the system takes no rate of " + rate + Reason(error) +
                   " - use 57600 or 115200, or --baud auto to find the module's rate";
        case SERIAL_LINE_CANNOT_OPEN:
            if (error == EACCES || error == EPERM)
                return Denied(path, error);
            return path + ": cannot be opened" + Reason(error);
        case SERIAL_LINE_IN_USE:
            if (error == EBUSY)
                return path + ": in use" + Reason(error) +
                       " - another program holds it for itself; close it and try again";
            return path + ": in use by another program" + Reason(error) +
                   " - close it and try again";
        case SERIAL_LINE_NOT_A_TERMINAL:
            return path + ": not a serial device" + Reason(error);
        default:
            return path + ": cannot be configured at " + rate + Reason(error) +
                   " - does the port take that rate?";
    }
}

}  // namespace

std::string ExplainPortFailure(const PortChoice& choice, int baudRate) {
    std::string path = choice.path.empty() ? ModulePortDevice(choice.number) : choice.path;
    struct stat status;
    // EACCES from stat means a folder on the way is closed to the user; any other errno is
    // reported as a missing device.
    if (stat(path.c_str(), &status) != 0) {
        int error = errno;
        if (error == EACCES)
            return Denied(path, error);
        return path + ": no such device" + Reason(error) +
               " - is the adapter plugged in? (--port takes 1..255 or a device path)";
    }
    // Only a character device goes on to the probe; a folder or a regular file is named as such.
    if (!S_ISCHR(status.st_mode))
        return path + ": not a serial device (" +
               (S_ISDIR(status.st_mode) ? "a folder" : "a file that is not a device") + ")";
    return ProbeOpenDevice(path, baudRate);
}

bool PortDevicePresent(const PortChoice& choice) {
    std::string path = choice.path.empty() ? ModulePortDevice(choice.number) : choice.path;
    struct stat status;
    // Any stat failure, not only a missing path, counts as gone.
    return stat(path.c_str(), &status) == 0;
}
