/*
 * Converts the UTF-8 pipe name to UTF-16, opens that existing pipe for writing without sharing,
 * and makes the handle standard output.
 */
#include <windows.h>

#include <string>

#include "cli/extcap/extcap_pipe.h"

bool SendStandardOutputTo(const std::string& pipe, std::string* error) {
    // With no buffer, the call returns the length including the terminator; 0 on failure.
    int count = MultiByteToWideChar(CP_UTF8, 0, pipe.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pipe.c_str(), -1, &wide[0], count);
    HANDLE opened = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        *error = "cannot open Wireshark's pipe " + pipe + " (error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, opened);
    return true;
}
