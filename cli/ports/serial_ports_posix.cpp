#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/ports/serial_ports.h"
#include "link/module_port.h"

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

// Where a symlink points; empty when it is none.
std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length <= 0 ? "" : std::string(target, static_cast<size_t>(length));
}

// The last part of where a symlink points; empty when it is none.
std::string LinkTargetName(const std::string& path) {
    std::string text = LinkTarget(path);
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The driver of a tty's device. Newer kernels put the serial core's own port and controller
// devices in between ("serial-base" drivers): the driver that matters sits above them.
std::string DriverName(std::string device) {
    for (int level = 0; level < 3; ++level) {
        std::string driver = LinkTarget(device + "/driver");
        if (driver.find("/serial-base/") == std::string::npos)
            return driver.substr(driver.rfind('/') + 1);
        device += "/..";
    }
    return "";
}

// The first line of a small file (a sysfs attribute); empty when it cannot be read.
std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A ttyS device with a UART behind it: the kernel makes many of them whatever the hardware, and
// reports the ones without a UART as type 0 (unknown). Read from sysfs: opening the device would
// switch its modem lines.
bool HasUart(const std::string& sysRoot, const std::string& name) {
    std::string type = FirstLine(sysRoot + "/" + name + "/type");
    return !type.empty() && std::strtol(type.c_str(), nullptr, 10) != 0;
}

// The devices the kernel writes its console to ("tty0 ttyS0").
std::vector<std::string> ConsoleNames(const std::string& sysRoot) {
    std::istringstream words(FirstLine(sysRoot + "/console/active"));
    std::vector<std::string> names;
    for (std::string name; words >> name;)
        names.push_back(name);
    return names;
}

// Who holds the device open, as far as this user may look: a process whose descriptors name it,
// or a lock on it (which /proc/locks shows whoever holds it). Empty when nothing is seen.
std::string Holder(const std::string& path, const std::string& procRoot) {
    for (const std::string& pid : Names(procRoot)) {
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string folder = procRoot + "/" + pid + "/fd";
        for (const std::string& fd : Names(folder)) {
            if (LinkTarget(folder + "/" + fd) == path) {
                std::string name = FirstLine(procRoot + "/" + pid + "/comm");
                return "in use by process " + pid + (name.empty() ? "" : " (" + name + ")");
            }
        }
    }
    struct stat device;
    if (stat(path.c_str(), &device) != 0)
        return "";
    std::ifstream locks(procRoot + "/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:02:5678 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind >> mode >> access >> pid >> file;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3 &&
            major == major(device.st_dev) && minor == minor(device.st_dev) &&
            inode == device.st_ino)
            return "in use: locked by process " + pid;
    }
    return "";
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const std::string& devRoot, const std::string& sysRoot,
                                            const std::string& procRoot) {
    std::vector<SerialPortInfo> ports;
    std::vector<std::string> consoles = ConsoleNames(sysRoot);
    for (const std::string& name : Names(devRoot)) {
        bool builtIn = StartsWith(name, "ttyS");
        if (!builtIn && !StartsWith(name, "ttyUSB") && !StartsWith(name, "ttyACM"))
            continue;
        if (builtIn && !HasUart(sysRoot, name))
            continue;
        SerialPortInfo port;
        port.path = devRoot + "/" + name;
        if (builtIn) {
            int index = std::atoi(name.c_str() + 4);
            // Port N names /dev/ttyS(N-1) by default.
            if (devRoot == "/dev" && index < LAST_SYSTEM_PORT_NUMBER)
                port.portNumber = index + 1;
        }
        std::string driver = DriverName(sysRoot + "/" + name + "/device");
        if (!driver.empty())
            port.device = "driver " + driver;
        port.console = std::find(consoles.begin(), consoles.end(), name) != consoles.end();
        port.inUse = Holder(port.path, procRoot);
        // access() asks for the permission without opening the device.
        if (access(port.path.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
            port.note = "no permission to open it (is the user in the dialout group?)";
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

bool IsKernelConsole(const std::string& path, const std::string& sysRoot) {
    char resolved[PATH_MAX];
    std::string device = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    std::string name = device.substr(device.find_last_of('/') + 1);
    std::vector<std::string> consoles = ConsoleNames(sysRoot);
    return std::find(consoles.begin(), consoles.end(), name) != consoles.end();
}
