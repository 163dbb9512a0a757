#pragma once
// A real serial device for the module's end of the line, opened as every program of this project
// opens one (link/serial_line.h): raw, 8 data bits, no parity, 2 stop bits, no flow control,
// locked and marked for this program alone, and non-blocking.
#include <string>

namespace sim {

// The open descriptor, or -1 with the reason in `error` ("PATH: in use by another program
// (...)"). Closed with CloseSerialLine.
int OpenSerialDevice(const std::string& path, int baud, std::string* error);

}  // namespace sim
