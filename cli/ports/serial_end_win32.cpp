#include <windows.h>

#include <cstdio>

#include "cli/ports/serial_end.h"
#include "link/comm_line.h"

namespace {

enum { WRITE_LIMIT_MS = 1000 };

// The port's handle, opened for overlapped calls, and the wait for its next byte, which stays
// pending from one WaitForSerialEnds to the next until a byte comes.
struct WindowsEnd {
    HANDLE port = INVALID_HANDLE_VALUE;
    OVERLAPPED wait{};
    DWORD events = 0;
    bool waiting = false;
};

WindowsEnd* EndOf(SerialEnd end) {
    return reinterpret_cast<WindowsEnd*>(end);
}

HANDLE Handle(SerialEnd end) {
    return EndOf(end)->port;
}

// One overlapped call to its end: the bytes it moved, or false with the system's code kept.
bool Finish(HANDLE port, OVERLAPPED* call, BOOL started, DWORD* moved) {
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    return GetOverlappedResult(port, call, moved, TRUE) != 0;
}

// Bytes waiting in the driver's queue; -1 when the port cannot say (it went away).
long Queued(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status))
        return -1;
    return static_cast<long>(status.cbInQue);
}

std::string SystemText(DWORD code) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' '))
        text[--length] = '\0';
    return length > 0 ? std::string(text) : "error " + std::to_string(code);
}

// A read returns at once with what has come (the wait is WaitForSerialEnds'); a write gives up
// after a second.
COMMTIMEOUTS Waits() {
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WRITE_LIMIT_MS;
    return timeouts;
}

SerialEnd Refuse(HANDLE port, const std::string& why, std::string* error) {
    DWORD code = GetLastError();
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
    *error = why + " (" + SystemText(code) + ")";
    return NO_SERIAL_END;
}

}  // namespace

SerialEnd OpenSerialEnd(const PortChoice& port, int baudRate, SerialEndUse use,
                        std::string* error) {
    // The device namespace, so that ports above COM9 open too.
    char name[24];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", port.number);
    bool listening = use == SERIAL_END_RECEIVE_ONLY;
    DWORD access = listening ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE opened =
        CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        std::string what = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                               ? ": in use by another program"
                           : code == ERROR_FILE_NOT_FOUND ? " does not exist on this machine"
                                                          : " cannot be opened";
        SetLastError(code);
        return Refuse(opened, port.name + what, error);
    }
    PurgeComm(opened, PURGE_TXCLEAR | PURGE_RXCLEAR);
    DCB settings;
    ZeroMemory(&settings, sizeof settings);
    settings.DCBlength = sizeof settings;
    if (!GetCommState(opened, &settings))
        return Refuse(opened, port.name + ": not a serial port", error);
    MakeRawCommState(&settings, baudRate, !listening);
    if (!SetCommState(opened, &settings))
        return Refuse(
            opened,
            port.name + ": does not take a raw line at " + std::to_string(baudRate) + " baud",
            error);
    COMMTIMEOUTS timeouts = Waits();
    if (!SetCommTimeouts(opened, &timeouts))
        return Refuse(opened, port.name + ": its read and write time-outs cannot be set", error);
    if (listening) {
        EscapeCommFunction(opened, CLRDTR);
        EscapeCommFunction(opened, CLRRTS);
    }
    if (!SetCommMask(opened, EV_RXCHAR | EV_ERR))
        return Refuse(opened, port.name + ": cannot be waited on", error);
    auto* end = new WindowsEnd;
    end->port = opened;
    end->wait.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return reinterpret_cast<SerialEnd>(end);
}

void CloseSerialEnd(SerialEnd end) {
    if (end == NO_SERIAL_END)
        return;
    WindowsEnd* windows = EndOf(end);
    // The pending wait ends before its OVERLAPPED goes.
    if (windows->waiting) {
        CancelIoEx(windows->port, &windows->wait);
        DWORD ignored = 0;
        GetOverlappedResult(windows->port, &windows->wait, &ignored, TRUE);
    }
    CloseHandle(windows->port);
    CloseHandle(windows->wait.hEvent);
    delete windows;
}

unsigned WaitForSerialEnds(const SerialEnd* ends, int count, int waitMs) {
    unsigned bits = 0;
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    int waits = 0;
    for (int i = 0; i < count && i < MAXIMUM_WAIT_OBJECTS; ++i) {
        WindowsEnd* end = EndOf(ends[i]);
        if (Queued(end->port) != 0) {
            bits |= 1u << i;
            continue;
        }
        if (!end->waiting) {
            ResetEvent(end->wait.hEvent);
            if (WaitCommEvent(end->port, &end->events, &end->wait)) {
                bits |= 1u << i;
                continue;
            }
            if (GetLastError() != ERROR_IO_PENDING) {
                bits |= 1u << i;  // the read says what went wrong
                continue;
            }
            end->waiting = true;
        }
        events[waits++] = end->wait.hEvent;
    }
    if (bits != 0 || waits == 0)
        return bits;
    if (WaitForMultipleObjects(static_cast<DWORD>(waits), events, FALSE,
                               static_cast<DWORD>(waitMs)) == WAIT_TIMEOUT)
        return 0;
    for (int i = 0; i < count && i < MAXIMUM_WAIT_OBJECTS; ++i) {
        WindowsEnd* end = EndOf(ends[i]);
        DWORD ignored = 0;
        if (end->waiting && GetOverlappedResult(end->port, &end->wait, &ignored, FALSE)) {
            end->waiting = false;
            bits |= 1u << i;
        } else if (end->waiting && GetLastError() != ERROR_IO_INCOMPLETE) {
            end->waiting = false;
            bits |= 1u << i;
        }
    }
    return bits;
}

int ReadSerialEnd(SerialEnd end, uint8_t* bytes, size_t size, std::string* why) {
    HANDLE port = Handle(end);
    if (Queued(port) < 0) {
        *why = SystemText(GetLastError());
        return -1;
    }
    OVERLAPPED call{};
    call.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD count = 0;
    BOOL started = ReadFile(port, bytes, static_cast<DWORD>(size), nullptr, &call);
    bool read = Finish(port, &call, started, &count);
    DWORD code = GetLastError();
    CloseHandle(call.hEvent);
    if (!read) {
        *why = SystemText(code);
        return -1;
    }
    return static_cast<int>(count);
}

bool WriteSerialEnd(SerialEnd end, const uint8_t* bytes, size_t count, std::string* why) {
    HANDLE port = Handle(end);
    size_t done = 0;
    while (done < count) {
        OVERLAPPED call{};
        call.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        BOOL started =
            WriteFile(port, bytes + done, static_cast<DWORD>(count - done), nullptr, &call);
        bool wrote = Finish(port, &call, started, &written);
        DWORD code = GetLastError();
        CloseHandle(call.hEvent);
        if (!wrote) {
            *why = SystemText(code);
            return false;
        }
        if (written == 0) {
            why->clear();
            return false;
        }
        done += written;
    }
    return true;
}

bool SetSerialEndRate(SerialEnd end, int baudRate) {
    DCB settings;
    ZeroMemory(&settings, sizeof settings);
    settings.DCBlength = sizeof settings;
    if (!GetCommState(Handle(end), &settings))
        return false;
    settings.BaudRate = static_cast<DWORD>(baudRate);
    return SetCommState(Handle(end), &settings) != 0;
}
