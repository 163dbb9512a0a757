#pragma once
// What the file layer's portable part needs from each system about names
// (cli_files_posix.cpp, cli_files_win32.cpp).
#include <string>

// Whether two names (or paths) are the same to the system: byte for byte on POSIX, without
// regard to case on Windows.
bool NamesAlike(const std::string& first, const std::string& second);
