// The file layer's system calls on Windows: every path is UTF-8 inside the program and UTF-16 at
// the system, and every file is opened through the wide-character calls (CreateFileW,
// MoveFileExW, ...), so that a folder named "备份" or "Mess€" is the folder written, whatever the
// ANSI code page.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/files/cli_files.h"
#include "cli/files/file_backend.h"

namespace file_backend {
namespace {

// ReadFile and WriteFile take a DWORD: larger pieces go a mebibyte at a time.
constexpr size_t LARGEST_PIECE = 1 << 20;

// The first call only measures the UTF-16 length and the second fills the string: "€", three UTF-8
// bytes, becomes one unit; an empty input gives an empty string.
std::wstring Wide(const std::string& text) {
    int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                            count);
    return wide;
}

// The same two calls the other way: one UTF-16 unit for "€" becomes three UTF-8 bytes.
std::string Narrow(const std::wstring& wide) {
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string text(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], count,
                            nullptr, nullptr);
    return text;
}

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str());
}

// INVALID_FILE_ATTRIBUTES has every bit set, so it is ruled out first; a missing path would
// otherwise seem to carry every flag.
bool Has(DWORD attributes, DWORD flag) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & flag) != 0;
}

HANDLE Handle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

SystemError LastError() {
    return GetLastError();
}

}  // namespace

PathKind KindAt(const std::string& path, bool followLinks) {
    DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::Missing;
    bool folder = Has(attributes, FILE_ATTRIBUTE_DIRECTORY);
    // Attributes cannot tell a FIFO or a device, so every existing entry that is not a folder is
    // File; a reparse point is a Link only when links are not followed.
    if (Has(attributes, FILE_ATTRIBUTE_REPARSE_POINT) && !followLinks)
        return PathKind::Link;
    return folder ? PathKind::Folder : PathKind::File;
}

std::string Reason(SystemError code) {
    wchar_t* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is why &text is
    // cast and LocalFree follows.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 && text ? std::wstring(text, length) : L"";
    if (text)
        LocalFree(text);
    // System messages end with a period and CR LF; these are trimmed so the reason fits inside a
    // longer sentence, and an empty text gives "error 5" for code 5.
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L'.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(code) : Narrow(words);
}

// CREATE_NEW never opens what is there: a name that is taken is tried again with another.
SystemError CreateBeside(const std::string& path, std::string* temporary, FileHandle* file) {
    // If all 100 names are taken, the last "exists" code is returned.
    SystemError code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // Six decimal digits from the tick count, the process id and the attempt; each retry adds
        // 104729 before the modulo, so tries within one tick give different names.
        std::snprintf(
            suffix, sizeof suffix, ".%06lu",
            static_cast<unsigned long>(
                (GetTickCount() + GetCurrentProcessId() * 7919u + attempt * 104729u) % 1000000u));
        *temporary = NameBeside(path, suffix);
        // Share mode 0 keeps any other open out while the temporary is written.
        HANDLE created = CreateFileW(Wide(*temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) {
            *file = reinterpret_cast<FileHandle>(created);
            return 0;
        }
        code = LastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            return code;
    }
    return code;
}

SystemError OpenToRead(const std::string& path, FileHandle* file, PathKind* kind) {
    // CreateFileW without FILE_FLAG_BACKUP_SEMANTICS cannot open a folder, so a folder is reported
    // from its attributes before any open.
    if (Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY)) {
        *kind = PathKind::Folder;
        return 0;
    }
    // FILE_SHARE_READ admits other readers, but the open fails while another holder has the file
    // open for writing.
    HANDLE opened = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    // GetFileType tells disk files from character devices and pipes; anything but a disk file is
    // closed and reported only through *kind, with *file unset.
    DWORD type = GetFileType(opened);
    *kind = type == FILE_TYPE_DISK   ? PathKind::File
            : type == FILE_TYPE_CHAR ? PathKind::Device
            : type == FILE_TYPE_PIPE ? PathKind::Fifo
                                     : PathKind::Other;
    if (*kind != PathKind::File) {
        CloseHandle(opened);
        return 0;
    }
    *file = reinterpret_cast<FileHandle>(opened);
    return 0;
}

SystemError ReadSome(FileHandle file, void* data, size_t count, size_t* got) {
    DWORD done = 0;
    // A request over 1 MiB reads at most the first mebibyte and the caller loops for the rest;
    // success with 0 bytes means end of file.
    DWORD want = static_cast<DWORD>(std::min(count, LARGEST_PIECE));
    if (!ReadFile(Handle(file), data, want, &done, nullptr))
        return LastError();
    *got = done;
    return 0;
}

SystemError WriteSome(FileHandle file, const void* data, size_t count, size_t* put) {
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min(count, LARGEST_PIECE));
    if (!WriteFile(Handle(file), data, want, &done, nullptr))
        return LastError();
    // A success that wrote nothing becomes ERROR_WRITE_FAULT, so a loop over the remaining bytes
    // cannot stall.
    if (done == 0)
        return ERROR_WRITE_FAULT;
    *put = done;
    return 0;
}

SystemError SyncFile(FileHandle file) {
    return FlushFileBuffers(Handle(file)) ? 0 : LastError();
}

SystemError CloseFile(FileHandle file) {
    return CloseHandle(Handle(file)) ? 0 : LastError();
}

SystemError Rename(const std::string& from, const std::string& to, bool replace) {
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk; without replace, an existing
    // target makes the move fail.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags) ? 0 : LastError();
}

// Windows has no exchange of two folder names.
SystemError ExchangeNames(const std::string&, const std::string&, bool* unsupported) {
    *unsupported = true;
    return 0;
}

// A link to a folder (a junction) is a folder's entry: removed as one, never followed.
void RemoveEntry(const std::string& path) {
    if (Has(Attributes(path), FILE_ATTRIBUTE_DIRECTORY))
        RemoveDirectoryW(Wide(path).c_str());
    else
        DeleteFileW(Wide(path).c_str());
}

void RemoveEmptyFolder(const std::string& folder) {
    RemoveDirectoryW(Wide(folder).c_str());
}

// The folder takes the rights its parent passes on.
SystemError CreateFolder(const std::string& folder) {
    return CreateDirectoryW(Wide(folder).c_str(), nullptr) ? 0 : LastError();
}

SystemError ListNames(const std::string& folder, std::vector<std::string>* names) {
    // A search below a junction would list the folder it leads to.
    if (Has(Attributes(folder), FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_CANT_RESOLVE_FILENAME;
    WIN32_FIND_DATAW found;
    // The "*" pattern inside the folder matches every entry; the loop stops at the first
    // FindNextFileW failure, the normal end of the list included, so no later error is reported.
    HANDLE search = FindFirstFileW(Wide(InFolder(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return LastError();
    names->clear();
    do {
        std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..")
            names->push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

SystemError SyncPath(const std::string& path, bool folder) {
    // Folders are not flushed here; 0 comes back for them.
    if (folder)
        return 0;
    // FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE on a file that must
    // already exist.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastError();
    SystemError code = FlushFileBuffers(file) ? 0 : LastError();
    CloseHandle(file);
    return code;
}

SystemError CutFileTo(FileHandle file, uint64_t size) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    // SetEndOfFile cuts at the file pointer, so the pointer moves to size first and stays there
    // for the next write.
    if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        return LastError();
    return 0;
}

std::string AbsolutePathOf(const std::string& path) {
    // An empty path is taken as ".", giving the current folder's full path; links are not resolved
    // here.
    std::wstring wide = Wide(path.empty() ? "." : path);
    // 32768 wide characters matches the path limit of the wide calls; a result that does not fit
    // is caught below as a failure.
    std::vector<wchar_t> full(32768);
    DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return "";
    return Narrow(std::wstring(full.data(), length));
}

std::string RealPathOf(const std::string& path) {
    // Access 0 only queries, the full sharing lets the open succeed beside other users, and
    // FILE_FLAG_BACKUP_SEMANTICS lets the handle be a folder's.
    HANDLE handle =
        CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "";
    std::vector<wchar_t> final(32768);
    DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                             VOLUME_NAME_DOS);
    CloseHandle(handle);
    // A length at or above the buffer's is the size the call would need, not a path, so it counts
    // as a failure.
    if (length == 0 || length >= final.size())
        return "";
    // A network path "\\?\UNC\server\share\x" becomes "\\server\share\x".
    std::wstring text(final.data(), length);
    // "\\?\C:\..." as the rest of the program writes a path: "C:\...".
    if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        text = L"\\\\" + text.substr(8);
    else if (text.compare(0, 4, L"\\\\?\\") == 0)
        text = text.substr(4);
    return Narrow(text);
}

bool NamesAlike(const std::string& first, const std::string& second) {
    std::wstring a = Wide(first);
    std::wstring b = Wide(second);
    // TRUE compares without regard to case by ordinal rules, not the locale's: "README" and
    // "readme" are alike.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace file_backend
