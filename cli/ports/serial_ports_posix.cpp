#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "cli/ports/serial_ports.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The last part of where a symlink points; empty when it is none.
std::string LinkTargetName(const std::string& path) {
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return "";
    std::string text(target, static_cast<size_t>(length));
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// A ttyS device with a UART behind it: the kernel makes many of them whatever the hardware, and
// reports the ones without a UART as type unknown.
bool HasUart(const std::string& path, std::string* note) {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == EACCES) {
            *note = "no permission to look (is the user in the dialout group?)";
            return true;
        }
        return false;
    }
    serial_struct info{};
    bool uart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return uart;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const std::string& devRoot,
                                            const std::string& sysRoot) {
    std::vector<SerialPortInfo> ports;
    for (const std::string& name : Names(devRoot)) {
        bool builtIn = StartsWith(name, "ttyS");
        if (!builtIn && !StartsWith(name, "ttyUSB") && !StartsWith(name, "ttyACM"))
            continue;
        SerialPortInfo port;
        port.path = devRoot + "/" + name;
        std::string note;
        if (builtIn) {
            if (!HasUart(port.path, &note))
                continue;
            int index = std::atoi(name.c_str() + 4);
            // Port N names /dev/ttyS(N-1) by default.
            if (devRoot == "/dev" && index < 16)
                port.portNumber = index + 1;
        }
        std::string driver = LinkTargetName(sysRoot + "/" + name + "/device/driver");
        port.device =
            driver.empty() ? note : "driver " + driver + (note.empty() ? "" : "; " + note);
        ports.push_back(port);
    }
    std::string byIdFolder = devRoot + "/serial/by-id";
    for (const std::string& link : Names(byIdFolder)) {
        std::string target = LinkTargetName(byIdFolder + "/" + link);
        for (SerialPortInfo& port : ports) {
            if (!target.empty() && port.path == devRoot + "/" + target)
                port.byId.push_back(byIdFolder + "/" + link);
        }
    }
    return ports;
}
