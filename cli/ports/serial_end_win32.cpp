#include <windows.h>

#include <cstdio>
#include <cstring>

#include "cli/ports/serial_end.h"
#include "link/comm_line.h"

namespace {

enum { WRITE_LIMIT_MS = 1000 };

// The port's handle, opened for overlapped calls, and the read that waits for its next bytes: it
// stays pending from one WaitForSerialEnds to the next until bytes come, and what it read waits
// here for ReadSerialEnd. (A read, not WaitCommEvent: wine holds ClearCommError back while a
// WaitCommEvent is pending.) The read asks for one byte and then takes what the queue holds.
struct WindowsEnd {
    HANDLE port = INVALID_HANDLE_VALUE;
    OVERLAPPED read{};
    bool reading = false;
    uint8_t buffer[4096];
    DWORD held = 0;     // bytes at the start of buffer that came and were not read yet
    DWORD failure = 0;  // the system's code once a read failed: the port went away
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

// Reads the bytes that wait in the driver's queue after the first, at once: they are there.
void TakeQueued(WindowsEnd* end) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(end->port, &errors, &status) || status.cbInQue == 0)
        return;
    DWORD room = static_cast<DWORD>(sizeof end->buffer) - end->held;
    DWORD want = status.cbInQue < room ? status.cbInQue : room;
    OVERLAPPED call{};
    call.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD count = 0;
    BOOL started = ReadFile(end->port, end->buffer + end->held, want, nullptr, &call);
    if (Finish(end->port, &call, started, &count))
        end->held += count;
    CloseHandle(call.hEvent);
}

// A pending read that has ended: its byte, and what came with it, are held, or its failure kept.
void TakeRead(WindowsEnd* end, bool wait) {
    DWORD count = 0;
    if (GetOverlappedResult(end->port, &end->read, &count, wait ? TRUE : FALSE)) {
        end->held = count;
        end->reading = false;
        if (count > 0)
            TakeQueued(end);
    } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
        // A read whose wait ran out took nothing: Windows says so with a count of 0, wine with
        // a time-out.
        DWORD code = GetLastError();
        bool timedOut = code == ERROR_TIMEOUT || code == ERROR_SEM_TIMEOUT || code == WAIT_TIMEOUT;
        end->failure = timedOut ? 0 : code;
        end->held = 0;
        end->reading = false;
    }
}

// Starts a read of the next byte, unless bytes, a failure or a read wait already.
void StartRead(WindowsEnd* end) {
    if (end->reading || end->held > 0 || end->failure != 0)
        return;
    ResetEvent(end->read.hEvent);
    end->reading = true;
    if (!ReadFile(end->port, end->buffer, 1, nullptr, &end->read) &&
        GetLastError() != ERROR_IO_PENDING) {
        end->failure = GetLastError();
        end->reading = false;
        return;
    }
    TakeRead(end, false);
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

// A read of one byte waits up to a second for it (and is then started again), a read of what the
// queue holds returns at once; a write gives up after a second. (Wine keeps an overlapped read
// with the "return what has come" time-outs waiting for its whole length.)
COMMTIMEOUTS Waits() {
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 1000;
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
    auto* end = new WindowsEnd;
    end->port = opened;
    end->read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return reinterpret_cast<SerialEnd>(end);
}

void CloseSerialEnd(SerialEnd end) {
    if (end == NO_SERIAL_END)
        return;
    WindowsEnd* windows = EndOf(end);
    // The pending read ends before its OVERLAPPED and its buffer go.
    if (windows->reading) {
        CancelIoEx(windows->port, &windows->read);
        DWORD ignored = 0;
        GetOverlappedResult(windows->port, &windows->read, &ignored, TRUE);
    }
    CloseHandle(windows->port);
    CloseHandle(windows->read.hEvent);
    delete windows;
}

unsigned WaitForSerialEnds(const SerialEnd* ends, int count, int waitMs) {
    count = count < MAXIMUM_WAIT_OBJECTS ? count : MAXIMUM_WAIT_OBJECTS;
    HANDLE events[MAXIMUM_WAIT_OBJECTS] = {};
    unsigned bits = 0;
    for (int i = 0; i < count; ++i) {
        WindowsEnd* end = EndOf(ends[i]);
        StartRead(end);
        if (end->held > 0 || end->failure != 0)
            bits |= 1u << i;
        events[i] = end->read.hEvent;
    }
    if (bits != 0)
        return bits;
    if (WaitForMultipleObjects(static_cast<DWORD>(count), events, FALSE,
                               static_cast<DWORD>(waitMs)) == WAIT_TIMEOUT)
        return 0;
    for (int i = 0; i < count; ++i) {
        WindowsEnd* end = EndOf(ends[i]);
        if (end->reading)
            TakeRead(end, false);
        // A read whose wait ran out without a byte is started again on the next call.
        if (end->held > 0 || end->failure != 0)
            bits |= 1u << i;
    }
    return bits;
}

int ReadSerialEnd(SerialEnd end, uint8_t* bytes, size_t size, std::string* why) {
    WindowsEnd* windows = EndOf(end);
    if (windows->held > 0) {
        DWORD count = windows->held < size ? windows->held : static_cast<DWORD>(size);
        std::memcpy(bytes, windows->buffer, count);
        std::memmove(windows->buffer, windows->buffer + count, windows->held - count);
        windows->held -= count;
        return static_cast<int>(count);
    }
    if (windows->failure != 0) {
        *why = SystemText(windows->failure);
        return -1;
    }
    return 0;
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
