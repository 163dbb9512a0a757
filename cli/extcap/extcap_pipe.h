#pragma once
// The pipe that Wireshark reads a capture from (extcap's --fifo): a FIFO on POSIX, a named pipe
// on Windows. The program's standard output is pointed at it, so that the capture quorvel-cli
// writes to standard output goes there.
#include <string>

// Opens the pipe for writing (waiting until Wireshark opens its end) and makes it standard output.
// false with a message.
bool SendStandardOutputTo(const std::string& pipe, std::string* error);
