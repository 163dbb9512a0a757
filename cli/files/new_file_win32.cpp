/*
 * Windows side of NewFile: create opens a fresh file with CREATE_NEW and keeps its HANDLE in
 * handle_, write passes the bytes to WriteFile until all are out, and close releases the handle
 * and marks the object closed. create closes any file it already holds first, so one object can be
 * reused. SystemReason turns a failure code into text for the message.
 */
#include <windows.h>

#include "cli/files/new_file.h"

namespace {

std::string SystemReason(DWORD code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    // A trailing CR, LF or period is trimmed; when no text comes back the code stands alone, as
    // "error 80".
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        text[--length] = '\0';
    return length > 0 ? text : "error " + std::to_string(code);
}

}  // namespace

bool NewFile::create(const std::string& path, std::string* error) {
    close();
    // CREATE_NEW refuses any name that exists, a link included; the reparse flag keeps a link
    // that appears meanwhile from being followed.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD reason = GetLastError();
        *error = "cannot create " + path + ": " + SystemReason(reason) +
                 (reason == ERROR_FILE_EXISTS || reason == ERROR_ALREADY_EXISTS
                      ? " (a new file is written; give a name that is free)"
                      : "");
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool NewFile::write(const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count && isOpen()) {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so at most 1 GiB (0x40000000) goes per call; 3 GiB takes
        // three calls when each goes whole.
        DWORD chunk = count - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - done);
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes + done, chunk, &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return done == count;
}

void NewFile::close() {
    if (isOpen())
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kClosed;
}
