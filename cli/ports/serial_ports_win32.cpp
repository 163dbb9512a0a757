#include <windows.h>

#include "cli/ports/serial_ports.h"

std::vector<SerialPortInfo> ListSerialPorts(const std::string&, const std::string&) {
    std::vector<SerialPortInfo> ports;
    // The system lists each COM port as a DOS device name with the device behind it.
    for (int number = 1; number <= 256; ++number) {
        std::string name = "COM" + std::to_string(number);
        char target[1024];
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
            continue;
        SerialPortInfo port;
        port.path = name;
        port.portNumber = number <= 16 ? number : 0;
        port.device = target;
        ports.push_back(port);
    }
    return ports;
}
