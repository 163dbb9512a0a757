#pragma once
// The files of quorvel-cli: template files read for compare, the output files of templates and
// images, and the folders of backups and reports. Every call says what went wrong in a message
// that names the file and the system's own reason.
//
// Every file the console writes is created fresh under a temporary name in its folder (exclusive
// create, so that no link or other file planted there is ever opened) and renamed over its name
// once whole: a link at the name is replaced, never written through. Files are created 0600 and
// folders 0700 on POSIX, whatever the umask; on Windows they take the folder's inherited rights.
// Every file read must be a regular file: a FIFO or a device is refused, never waited on. Paths
// are UTF-8; on Windows every file is opened through the wide-character calls. Each procedure is
// written once (cli_files.cpp, cli_folders.cpp) over a few calls per system (file_backend.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/bulk_transfers.h"

// Reads a template file, which holds exactly 512 bytes, into store. false with a message that
// names a folder as a folder and a file of another size with its size.
bool ReadTemplateFile(const std::string& path, TemplateStore* store, std::string* error);

// Reads a whole regular file of at most limit bytes. false with a message.
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<unsigned char>* bytes,
                   std::string* error);

// Checks, before anything is sent, that path can be written: not a folder, a link to one nor a
// special file, in a folder where a file can be created (one is created under a name of its own
// and removed).
// Nothing at path is touched. false with a message.
bool CheckOutputFile(const std::string& path, std::string* error);

// Makes sure the folder exists (it is created, with its parents, 0700, if not) and that a file
// can be created in it. false with a message.
bool CheckReportFolder(const std::string& folder, std::string* error);

// True when path names an existing file, folder or link (a link is not followed).
bool PathExists(const std::string& path);
// True when path is a folder (not a link to one).
bool IsFolder(const std::string& path);
// True when path is a symbolic link (on Windows: a reparse point).
bool IsLink(const std::string& path);

// True when path ends with a folder separator ("d/i/"): it names a folder, never a file.
bool EndsWithSeparator(const std::string& path);

// path as an absolute path, its links and its . and .. resolved as far as it exists, the rest
// taken as written. With keepLast its last name is taken as it is: a file written there replaces
// a link at that name and never follows it. "" when the current folder cannot be told.
std::string ResolvedPath(const std::string& path, bool keepLast);
// Whether two resolved paths name the same place, and whether inner lies inside outer, compared
// as the system compares names (without regard to case on Windows).
bool SameResolvedPath(const std::string& first, const std::string& second);
bool ResolvedPathInside(const std::string& inner, const std::string& outer);

// path inside folder.
std::string InFolder(const std::string& folder, const std::string& name);
// The folder that holds path, and its last name: "a/b/c" gives "a/b" and "c"; "c" gives ".".
std::string ParentOf(const std::string& path);
std::string LastNameOf(const std::string& path);

// Writes count bytes as path: a new file under a temporary name beside it, renamed over path once
// whole (and synced to the disk first when sync). false with a message that names the system's
// reason (a full disk: "No space left on device").
bool WriteBytesFile(const std::string& path, const unsigned char* data, size_t count,
                    std::string* error, bool sync = false);
// The same for text.
bool ReplaceTextFile(const std::string& path, const std::string& text, std::string* error,
                     bool sync = false);

// A file written as the run goes, a piece at a time (a capture): created fresh under a temporary
// name beside path like every other file, and renamed over path when it is finished. Each piece
// is in the file as soon as it is written, so a run stopped in any way leaves a whole file: under
// path once finished, or under the temporary name (".NAME.XXXXXX" beside it) if the program was
// killed first. A file not finished when it is destroyed is finished then.
class GrowingFile {
  public:
    GrowingFile() = default;
    ~GrowingFile() { Finish(nullptr); }
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    // false with a message that names path and the system's reason (a folder or a special file
    // at path is refused).
    bool Begin(const std::string& path, std::string* error);
    // Writes all count bytes, or none: when they did not all go (a full disk), what went of them is
    // cut off again, so that the file ends where the last whole piece ended. false then, with the
    // system's reason in FailureReason().
    bool Append(const void* data, size_t count);
    const std::string& FailureReason() const { return failure_; }
    // Closes the file and renames it over path. false with a message (error may be null), and
    // what was written then stays under the temporary name.
    bool Finish(std::string* error);
    bool IsOpen() const { return handle_ != CLOSED; }

  private:
    static constexpr intptr_t CLOSED = -1;
    std::string path_;
    std::string temporary_;
    intptr_t handle_ = CLOSED;  // a descriptor on POSIX, a HANDLE on Windows
    uint64_t size_ = 0;         // the bytes of the whole pieces written
    std::string failure_;
};

// Creates a folder, 0700 on POSIX; its parent must exist. false with a message.
bool MakeFolder(const std::string& folder, std::string* error);
// The names in a folder, without "." and "..". false with a message.
bool ListFolder(const std::string& folder, std::vector<std::string>* names, std::string* error);
// Removes a folder and what it holds; links inside are removed, never followed.
void RemoveFolderTree(const std::string& folder);
// Syncs every file of the folder and the folder itself to the disk. false with a message.
bool SyncFolder(const std::string& folder, std::string* error);
// Exchanges the names of two folders in one step, where the system can (Linux renameat2): at every
// moment each name holds one of the two. EXCHANGE_UNSUPPORTED where the system or its file system
// has no such step (Windows, some file systems); EXCHANGE_FAILED with a message otherwise.
enum FolderExchange { FOLDERS_EXCHANGED, EXCHANGE_UNSUPPORTED, EXCHANGE_FAILED };
FolderExchange ExchangeFolderNames(const std::string& first, const std::string& second,
                                   std::string* error);
// Renames a file or a folder to a name that is free. false with a message.
bool RenamePath(const std::string& from, const std::string& to, std::string* error);
// Syncs a folder's names to the disk (after a rename in it); where the system cannot, nothing.
void SyncFolderNames(const std::string& folder);

// The path beside path named "." + its last name + suffix (".NAME.quorvel-new"). A name that the
// system would find too long (over 255 bytes) is shortened: its last name is cut and a hash of the
// whole of it put in place of the cut, so that one name always gives the same shorter name and two
// names give two.
std::string NameBeside(const std::string& path, const std::string& suffix);
