#pragma once
// The port of one run: --port as a number or a device path, or the simulated module's device.
// Reading the text changes nothing; PreparePort then points the link at the device.
#include <string>

struct PortChoice {
    int number = 0;    // 1..255, what OpenAnyModulePort is given
    std::string path;  // a device path (POSIX), empty for a plain number
    std::string name;  // how messages name the port: "COM3", "/dev/ttyUSB0", "port 3 (/dev/ttyS2)"
};

// Reads --port. false with a message that names the problem and the fix.
bool ParsePortText(const std::string& text, PortChoice* choice, std::string* error);

// Reads a port number "1".."255" (digits only): 1 with the number; 0 for text that is not a plain
// number; -1 for a number out of range, with the message in error.
int ParsePortNumber(const std::string& text, int* number, std::string* error);

// The simulated module's pseudo-terminal, on a port number of its own (POSIX).
PortChoice DevicePortChoice(const std::string& path);

// Points the port number at its device where the platform needs it. false with a message.
bool PreparePort(const PortChoice& choice, std::string* error);

// Why the port did not open, in the system's words and with what to do about it. The system is
// asked again with the steps of the open (the link keeps no error): "/dev/null: not a serial
// device (Inappropriate ioctl for device)".
std::string ExplainPortFailure(const PortChoice& choice, int baudRate);

// False once the port's device is gone (an adapter pulled out); true while it is there, and
// wherever the platform cannot tell.
bool PortDevicePresent(const PortChoice& choice);
