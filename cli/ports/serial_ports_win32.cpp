#include <windows.h>

#include "cli/ports/serial_ports.h"
#include "link/module_port.h"

std::vector<SerialPortInfo> ListSerialPorts(const std::string&, const std::string&,
                                            const std::string&) {
    std::vector<SerialPortInfo> ports;
    // The system lists each COM port as a DOS device name with the device behind it; nothing is
    // opened, so whether a program holds one cannot be told here.
    for (int number = 1; number <= 256; ++number) {
        std::string name = "COM" + std::to_string(number);
        char target[1024];
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
            continue;
        SerialPortInfo port;
        port.path = name;
        port.portNumber = number <= LAST_SYSTEM_PORT_NUMBER ? number : 0;
        port.device = target;
        ports.push_back(port);
    }
    return ports;
}

bool IsKernelConsole(const std::string&, const std::string&) {
    return false;
}
