#pragma once
// The system's half of the file layer, one implementation per system (file_backend_posix.cpp,
// file_backend_win32.cpp); the procedures of cli_files.h are written once over these calls
// (cli_files.cpp, cli_folders.cpp). Private to cli/files.
//
// Every call that can fail returns the system's error code, 0 when it succeeded: errno on POSIX,
// GetLastError() on Windows. Paths are UTF-8; on Windows each call goes through the
// wide-character API.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace file_backend {

using SystemError = unsigned long;
// A descriptor on POSIX, a HANDLE on Windows.
using FileHandle = intptr_t;
constexpr FileHandle NO_FILE = -1;

enum class PathKind { Missing, File, Link, Folder, Fifo, Device, Socket, Other };

// What is at path. A link is reported as one, except with followLinks, which gives what it leads
// to (on Windows a link to a folder counts as a folder then, and any other link as a file).
PathKind KindAt(const std::string& path, bool followLinks);

// The system's own words for an error code.
std::string Reason(SystemError code);

// Creates a new file beside path under a name of its own (".NAME.XXXXXX"), exclusively, so that
// nothing already at that name, a link least of all, is ever opened; for its owner alone on
// POSIX (0600, whatever the umask).
SystemError CreateBeside(const std::string& path, std::string* temporary, FileHandle* file);

// Opens a file to read it, without waiting (a FIFO with no writer would block an ordinary open
// for ever). When what is at path is not a regular file, nothing stays open: *kind says what it
// is, and the result is 0.
SystemError OpenToRead(const std::string& path, FileHandle* file, PathKind* kind);

// One read of at most count bytes; *got 0 at the end of the file.
SystemError ReadSome(FileHandle file, void* data, size_t count, size_t* got);
// One write of at most count bytes; a write that takes none is an error.
SystemError WriteSome(FileHandle file, const void* data, size_t count, size_t* put);
SystemError SyncFile(FileHandle file);
// Cuts an open file back to its first size bytes, and writes on from there.
SystemError CutFileTo(FileHandle file, uint64_t size);
SystemError CloseFile(FileHandle file);

// Renames from to to. With replace, a file or a link at to is replaced in the same step (never
// written through); a folder is renamed only to a free name.
SystemError Rename(const std::string& from, const std::string& to, bool replace);
// Exchanges the names of two folders in one step, where the system can (Linux: RENAME_EXCHANGE).
// *unsupported true when it cannot, on this system or this file system.
SystemError ExchangeNames(const std::string& first, const std::string& second, bool* unsupported);

// Removes a file or a link (a link to a folder included), never what a link leads to.
void RemoveEntry(const std::string& path);
void RemoveEmptyFolder(const std::string& folder);

// Creates a folder, for its owner alone on POSIX (0700, whatever the umask).
SystemError CreateFolder(const std::string& folder);
// The names in a folder, without "." and "..". A link in place of the folder is not followed.
SystemError ListNames(const std::string& folder, std::vector<std::string>* names);
// path as an absolute path (on Windows with its . and .. taken away by the names alone); "" when
// the current folder cannot be told.
std::string AbsolutePathOf(const std::string& path);
// The absolute path of what exists at path, its links and its . and .. resolved; "" when nothing
// is there.
std::string RealPathOf(const std::string& path);
// Whether two names are the same to the system: byte for byte on POSIX, without regard to case on
// Windows.
bool NamesAlike(const std::string& first, const std::string& second);

// Syncs a regular file, or a folder's own entries, to the disk (on Windows a folder has none to
// sync: nothing is done).
SystemError SyncPath(const std::string& path, bool folder);

}  // namespace file_backend
