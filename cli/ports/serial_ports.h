#pragma once
// The serial ports present on this computer, with what the system knows of each, found without
// opening any of them (an open switches a port's modem lines): on Linux the /dev/ttyS* that sysfs
// shows a UART behind, every /dev/ttyUSB* and /dev/ttyACM*, each with its driver, its
// /dev/serial/by-id names, whether the kernel's console is on it and who holds it open; on Windows
// the COM ports the system lists, each with the device it names.
#include <string>
#include <vector>

struct SerialPortInfo {
    std::string path;               // /dev/ttyUSB0, COM3
    int portNumber = 0;             // the --port number that names it, 0 for none
    std::string device;             // what the system says it is: a driver, a device name
    std::vector<std::string> byId;  // stable names that point at it (Linux)
    bool console = false;           // the kernel writes its console to it (Linux)
    std::string inUse;  // who holds it ("in use by process 812 (minicom)"); empty: none seen
    std::string note;   // anything else worth knowing: "no permission to open it (...)"
};

// The ports, sorted by path. On POSIX the folders are given so that tests can use a tree of
// their own: devRoot "/dev", sysRoot "/sys/class/tty", procRoot "/proc".
std::vector<SerialPortInfo> ListSerialPorts(const std::string& devRoot = "/dev",
                                            const std::string& sysRoot = "/sys/class/tty",
                                            const std::string& procRoot = "/proc");

// Whether the kernel writes its console to the device at path (a link is followed), as `ports`
// marks it; always false on Windows.
bool IsKernelConsole(const std::string& path, const std::string& sysRoot = "/sys/class/tty");
