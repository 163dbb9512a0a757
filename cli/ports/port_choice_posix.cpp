#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "cli/ports/port_choice.h"
#include "link/module_port.h"
#include "link/port_device_path.h"

namespace {

// A device given by its path goes on the last port number; the run uses no other.
enum { DEVICE_PATH_PORT = LAST_PORT_NUMBER };

}  // namespace

bool ParsePortText(const std::string& text, PortChoice* choice, std::string* error) {
    int number = 0;
    int read = ParsePortNumber(text, &number, error);
    if (read < 0)
        return false;
    if (read > 0) {
        choice->number = number;
        choice->path.clear();
        choice->name = "port " + text + " (" + ModulePortDevice(number) + ")";
        return true;
    }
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

// Repeats the open's steps on the device and says which one the system refuses, and why. The
// probe takes no lock and sets nothing on the device.
std::string ProbeOpenDevice(const std::string& path, int baudRate) {
    int probe = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
        int error = errno;
        if (error == EACCES || error == EPERM)
            return Denied(path, error);
        if (error == EBUSY)
            return path + ": in use" + Reason(error) +
                   " - another program holds it for itself; close it and try again";
        return path + ": cannot be opened" + Reason(error);
    }
    std::string why;
    termios settings;
    if (tcgetattr(probe, &settings) != 0) {
        why = path + ": not a serial device" + Reason(errno);
    } else if (flock(probe, LOCK_EX | LOCK_NB) != 0) {
        why = path + ": in use by another program" + Reason(errno) + " - close it and try again";
    } else if (cfsetspeed(&settings, static_cast<speed_t>(baudRate)) != 0) {
        why = path + ": the system takes no rate of " + std::to_string(baudRate) + " baud" +
              Reason(errno) + " - use 57600 or 115200, or --baud auto to find the module's rate";
    } else {
        why = path + ": cannot be configured at " + std::to_string(baudRate) + " baud" +
              " - does the port take that rate?";
    }
    close(probe);
    return why;
}

}  // namespace

std::string ExplainPortFailure(const PortChoice& choice, int baudRate) {
    std::string path = choice.path.empty() ? ModulePortDevice(choice.number) : choice.path;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        int error = errno;
        if (error == EACCES)
            return Denied(path, error);
        return path + ": no such device" + Reason(error) +
               " - is the adapter plugged in? (--port takes 1..255 or a device path)";
    }
    if (!S_ISCHR(status.st_mode))
        return path + ": not a serial device (" +
               (S_ISDIR(status.st_mode) ? "a folder" : "a file that is not a device") + ")";
    return ProbeOpenDevice(path, baudRate);
}

bool PortDevicePresent(const PortChoice& choice) {
    std::string path = choice.path.empty() ? ModulePortDevice(choice.number) : choice.path;
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}
