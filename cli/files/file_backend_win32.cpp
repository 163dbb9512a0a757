// The file layer on Windows: every path is UTF-8 inside the program and UTF-16 at the system, and
// every file is opened through the wide-character calls (CreateFileW, MoveFileExW, ...), so that a
// folder named "备份" or "Mess€" is the folder written, whatever the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/files/cli_files.h"

namespace {

std::wstring Wide(const std::string& text) {
    int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                            count);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string text(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], count,
                            nullptr, nullptr);
    return text;
}

// The system's own words for an error code.
std::string Reason(DWORD code) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 && text ? std::wstring(text, length) : L"";
    if (text)
        LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L'.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(code) : Narrow(words);
}

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str());
}

bool Has(DWORD attributes, DWORD flag) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & flag) != 0;
}

// A new file beside path under a name of its own: CREATE_NEW never opens what is there.
HANDLE CreateTemporary(const std::string& path, std::string* temporary, DWORD* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(
            suffix, sizeof suffix, ".%06lu",
            static_cast<unsigned long>(
                (GetTickCount() + GetCurrentProcessId() * 7919u + attempt * 104729u) % 1000000u));
        *temporary = InFolder(ParentOf(path), "." + LastNameOf(path) + suffix);
        HANDLE file = CreateFileW(Wide(*temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        *error = GetLastError();
        if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// Writes all count bytes, in pieces WriteFile takes; false with the system's code left for
// GetLastError when a write failed or wrote nothing.
bool WriteAll(HANDLE file, const unsigned char* data, size_t count) {
    while (count > 0) {
        DWORD put = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1 << 20));
        if (!WriteFile(file, data, want, &put, nullptr) || put == 0)
            return false;
        data += put;
        count -= put;
    }
    return true;
}

}  // namespace

bool PathExists(const std::string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    DWORD attributes = Attributes(path);
    return Has(attributes, FILE_ATTRIBUTE_DIRECTORY) &&
           !Has(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsLink(const std::string& path) {
    return Has(Attributes(path), FILE_ATTRIBUTE_REPARSE_POINT);
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<unsigned char>* bytes,
                   std::string* error) {
    if (Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY)) {
        *error = path + " is a folder, not a file";
        return false;
    }
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": " + Reason(GetLastError());
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        *error = path + " is a device or a pipe, not a regular file; it is not read";
        return false;
    }
    bytes->assign(limit + 1, 0);
    size_t count = 0;
    while (count < bytes->size()) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(bytes->size() - count, 1 << 20));
        if (!ReadFile(file, bytes->data() + count, want, &got, nullptr)) {
            *error = path + ": cannot be read (" + Reason(GetLastError()) + ")";
            CloseHandle(file);
            return false;
        }
        if (got == 0)
            break;
        count += got;
    }
    CloseHandle(file);
    bytes->resize(count);
    if (count > limit) {
        *error = path + " is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

bool WriteBytesFile(const std::string& path, const unsigned char* data, size_t count,
                    std::string* error, bool sync) {
    if (Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY) && !IsLink(path)) {
        *error = "cannot write " + path + ": it is a folder";
        return false;
    }
    std::string temporary;
    DWORD code = 0;
    HANDLE file = CreateTemporary(path, &temporary, &code);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write " + path + ": " + Reason(code);
        return false;
    }
    bool written = WriteAll(file, data, count);
    if (written && sync)
        written = FlushFileBuffers(file) != 0;
    code = GetLastError();
    CloseHandle(file);
    if (written && !MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        written = false;
        code = GetLastError();
    }
    if (!written) {
        DeleteFileW(Wide(temporary).c_str());
        *error = "cannot write " + path + ": " + Reason(code);
        return false;
    }
    return true;
}

bool GrowingFile::Begin(const std::string& path, std::string* error) {
    Finish(nullptr);
    if (Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY) && !IsLink(path)) {
        *error = "cannot write " + path + ": it is a folder";
        return false;
    }
    DWORD code = 0;
    HANDLE file = CreateTemporary(path, &temporary_, &code);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write " + path + ": " + Reason(code);
        return false;
    }
    path_ = path;
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool GrowingFile::Append(const void* data, size_t count) {
    return IsOpen() && WriteAll(reinterpret_cast<HANDLE>(handle_),
                                static_cast<const unsigned char*>(data), count);
}

bool GrowingFile::Finish(std::string* error) {
    if (!IsOpen())
        return true;
    bool done = CloseHandle(reinterpret_cast<HANDLE>(handle_)) != 0;
    handle_ = CLOSED;
    DWORD code = GetLastError();
    if (done && !MoveFileExW(Wide(temporary_).c_str(), Wide(path_).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        done = false;
        code = GetLastError();
    }
    if (!done && error)
        *error = "cannot write " + path_ + ": " + Reason(code) + "; what was written is in " +
                 temporary_;
    return done;
}

bool CheckOutputFile(const std::string& path, std::string* error) {
    if (Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "cannot write " + path + ": it is a folder; give a file name";
        return false;
    }
    std::string temporary;
    DWORD code = 0;
    HANDLE file = CreateTemporary(path, &temporary, &code);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write " + path + ": " + Reason(code);
        return false;
    }
    CloseHandle(file);
    DeleteFileW(Wide(temporary).c_str());
    return true;
}

bool MakeFolder(const std::string& folder, std::string* error) {
    if (!CreateDirectoryW(Wide(folder).c_str(), nullptr)) {
        *error = "cannot create the folder " + folder + ": " + Reason(GetLastError());
        return false;
    }
    return true;
}

bool CheckReportFolder(const std::string& folder, std::string* error) {
    DWORD attributes = Attributes(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && !Has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "cannot use " + folder + " as a folder: it is a file";
        return false;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        std::string parent = ParentOf(folder);
        if (parent != folder && parent != "." && !PathExists(parent) &&
            !CheckReportFolder(parent, error))
            return false;
        if (!MakeFolder(folder, error))
            return false;
    }
    std::string temporary;
    DWORD code = 0;
    HANDLE file = CreateTemporary(InFolder(folder, "quorvel-write-check"), &temporary, &code);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write in the folder " + folder + ": " + Reason(code);
        return false;
    }
    CloseHandle(file);
    DeleteFileW(Wide(temporary).c_str());
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* names, std::string* error) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(InFolder(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        *error = "cannot read the folder " + folder + ": " + Reason(GetLastError());
        return false;
    }
    names->clear();
    do {
        std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..")
            names->push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

void RemoveFolderTree(const std::string& folder) {
    DWORD attributes = Attributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!Has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(Wide(folder).c_str());
        return;
    }
    // A link to a folder (a junction) is removed itself, never followed.
    if (!Has(attributes, FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::vector<std::string> names;
        std::string ignored;
        if (ListFolder(folder, &names, &ignored)) {
            for (const std::string& name : names)
                RemoveFolderTree(InFolder(folder, name));
        }
    }
    RemoveDirectoryW(Wide(folder).c_str());
}

bool SyncFolder(const std::string& folder, std::string* error) {
    std::vector<std::string> names;
    if (!ListFolder(folder, &names, error))
        return false;
    for (const std::string& name : names) {
        std::string path = InFolder(folder, name);
        if (Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY))
            continue;
        HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool synced = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
        DWORD code = GetLastError();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!synced) {
            *error = "cannot sync " + path + " to the disk: " + Reason(code);
            return false;
        }
    }
    return true;
}

bool PutFolderInPlace(const std::string& staging, const std::string& target, std::string* error) {
    std::wstring from = Wide(staging);
    std::wstring to = Wide(target);
    if (!PathExists(target)) {
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            *error = "cannot rename " + staging + " to " + target + ": " + Reason(GetLastError());
            return false;
        }
        return true;
    }
    // Windows has no exchange of two folder names: the old one aside, then the new one in place.
    // A run stopped between the two renames leaves target missing and the old folder aside, whole;
    // PutBackSetAsideFolder, which every later run calls first, renames it back.
    std::string aside = SetAsideFolderOf(target);
    RemoveFolderTree(aside);
    if (!MoveFileExW(to.c_str(), Wide(aside).c_str(), MOVEFILE_WRITE_THROUGH)) {
        *error = "cannot rename " + target + " aside: " + Reason(GetLastError());
        return false;
    }
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        DWORD code = GetLastError();
        MoveFileExW(Wide(aside).c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        *error = "cannot rename " + staging + " to " + target + ": " + Reason(code);
        return false;
    }
    RemoveFolderTree(aside);
    return true;
}

bool PutBackSetAsideFolder(const std::string& target, bool* putBack, std::string* error) {
    *putBack = false;
    std::string aside = SetAsideFolderOf(target);
    if (PathExists(target) || !IsFolder(aside))
        return true;
    if (!MoveFileExW(Wide(aside).c_str(), Wide(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
        *error = "cannot rename " + aside + " back to " + target + ": " + Reason(GetLastError());
        return false;
    }
    *putBack = true;
    return true;
}
