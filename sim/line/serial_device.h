#pragma once
// Opens a real serial device for the module's end of the line: raw bytes, 8 data bits, no
// parity, 2 stop bits, no flow control, non-blocking.
#include <string>

namespace sim {

// The open descriptor, or -1 with the reason in `error`.
int OpenSerialDevice(const std::string& path, int baud, std::string* error);

// Sets an open device to another rate once what was written has gone out; false when the rate is
// not one the device can take.
bool SetSerialDeviceRate(int fd, int baud);

// The rate of a termios speed code, 0 for B0 and any code not known here.
int BaudOfSpeed(unsigned speed);

}  // namespace sim
