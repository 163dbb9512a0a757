#pragma once
// The serial ports present on this computer, with what the system knows of each: on Linux the
// /dev/ttyS* that have a UART behind them, every /dev/ttyUSB* and /dev/ttyACM*, each with its
// driver and its /dev/serial/by-id names; on Windows the COM ports the system lists, each with the
// device it names.
#include <string>
#include <vector>

struct SerialPortInfo {
    std::string path;               // /dev/ttyUSB0, COM3
    int portNumber = 0;             // the --port number that names it, 0 for none
    std::string device;             // what the system says it is: a driver, a device name
    std::vector<std::string> byId;  // stable names that point at it (Linux)
};

// The ports, sorted by path. On POSIX the folders are given so that tests can use a tree of
// their own: devRoot "/dev", sysRoot "/sys/class/tty".
std::vector<SerialPortInfo> ListSerialPorts(const std::string& devRoot = "/dev",
                                            const std::string& sysRoot = "/sys/class/tty");
