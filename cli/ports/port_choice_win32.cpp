#include <windows.h>

#include <cctype>
#include <cstdio>

#include "cli/ports/port_choice.h"

namespace {

std::string PortName(int number) {
    return "COM" + std::to_string(number);
}

// "COM3" or "\\.\COM3", in any letter case, names port 3; the number after it is checked as one.
bool StripComPrefix(const std::string& text, std::string* digits) {
    std::string rest = text;
    if (rest.compare(0, 4, "\\\\.\\") == 0)
        rest = rest.substr(4);
    if (rest.size() < 4)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[i])) != "COM"[i])
            return false;
    }
    *digits = rest.substr(3);
    return true;
}

}  // namespace

bool ParsePortText(const std::string& text, PortChoice* choice, std::string* error) {
    std::string digits = text;
    StripComPrefix(text, &digits);
    int number = 0;
    int read = ParsePortNumber(digits, &number, error);
    if (read < 0)
        return false;
    if (read == 0) {
        *error = "port '" + text + "' is not a COM port number 1..255 (COM3 or \\\\.\\COM3 also " +
                 "name port 3)";
        return false;
    }
    choice->number = number;
    choice->path.clear();
    choice->name = PortName(number);
    return true;
}

PortChoice DevicePortChoice(const std::string& path) {
    PortChoice choice;
    choice.path = path;
    choice.name = path;
    return choice;
}

bool PreparePort(const PortChoice& choice, std::string* error) {
    if (choice.path.empty())
        return true;
    *error = choice.path + ": device paths are taken on Linux; on Windows give a COM port number";
    return false;
}

namespace {

// The system's text for an error code, in brackets, without FormatMessage's line end.
std::string Reason(DWORD error) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                  error, 0, text, sizeof text, NULL);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        text[--length] = '\0';
    char number[32];
    std::snprintf(number, sizeof number, "system error %lu", static_cast<unsigned long>(error));
    return std::string(" (") + (length > 0 ? text : number) + ")";
}

// The open's configuration steps again on a port that opened: which one the system refuses. The
// port's settings are put back as they were.
std::string ProbeOpenPort(HANDLE probe, const std::string& name, int baudRate) {
    DCB settings;
    settings.DCBlength = sizeof settings;
    if (!GetCommState(probe, &settings))
        return name + ": not a serial device" + Reason(GetLastError());
    DCB wanted = settings;
    wanted.BaudRate = static_cast<DWORD>(baudRate);
    wanted.ByteSize = 8;
    wanted.Parity = NOPARITY;
    wanted.StopBits = TWOSTOPBITS;
    if (!SetCommState(probe, &wanted))
        return name + " cannot be configured at " + std::to_string(baudRate) + " baud" +
               Reason(GetLastError()) +
               " - does the port take that rate? (--baud auto finds the module's)";
    // The open also sets the read and write time-outs; a port that refuses them is refused.
    COMMTIMEOUTS kept;
    bool haveKept = GetCommTimeouts(probe, &kept) != 0;
    COMMTIMEOUTS waits = {0, 100, 0, 0, 100};
    bool timed = SetCommTimeouts(probe, &waits) != 0;
    DWORD timeoutError = GetLastError();
    if (haveKept)
        SetCommTimeouts(probe, &kept);
    SetCommState(probe, &settings);
    if (!timed)
        return name + ": its read and write time-outs cannot be set" + Reason(timeoutError);
    return name + " cannot be configured at " + std::to_string(baudRate) +
           " baud - does the port take that rate?";
}

}  // namespace

std::string ExplainPortFailure(const PortChoice& choice, int baudRate) {
    std::string name = PortName(choice.number);
    // Ask the system why, with the same exclusive open the link makes; the link keeps no error.
    std::string device = "\\\\.\\" + name;
    HANDLE probe =
        CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (probe != INVALID_HANDLE_VALUE) {
        std::string why = ProbeOpenPort(probe, name, baudRate);
        CloseHandle(probe);
        return why;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return name + " does not exist on this machine" + Reason(error) +
               " - check the adapter's COM number in the Device Manager";
    if (error == ERROR_ACCESS_DENIED)
        return name + " is in use by another program" + Reason(error) + " - close it and try again";
    return name + " cannot be opened" + Reason(error);
}

bool PortDevicePresent(const PortChoice& choice) {
    // A pulled USB adapter takes its COM name with it.
    char target[512];
    if (QueryDosDeviceA(PortName(choice.number).c_str(), target, sizeof target) != 0)
        return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}
