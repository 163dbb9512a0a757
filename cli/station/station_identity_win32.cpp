/*
 * The same two names on Windows, read as wide text and converted to UTF-8, with "station" or
 * "operator" when a call fails or gives an empty name.
 */
#include <windows.h>

#include "cli/station/station_settings.h"

namespace {

std::string Narrow(const wchar_t* wide) {
    // The first call only sizes the result, and with -1 that size includes the terminating zero: 0
    // is a failure and 1 is an empty name.
    int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1)
        return std::string();
    std::string text(static_cast<size_t>(count - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), count, nullptr, nullptr);
    return text;
}

}  // namespace

std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    std::string text = GetComputerNameW(name, &size) ? Narrow(name) : "";
    return text.empty() ? "station" : text;
}

std::string LoginName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    std::string text = GetUserNameW(name, &size) ? Narrow(name) : "";
    return text.empty() ? "operator" : text;
}
