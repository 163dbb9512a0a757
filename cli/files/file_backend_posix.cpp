// The file layer's system calls on POSIX: open, mkostemp, rename and renameat2, with the modes
// set explicitly whatever the umask.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/files/cli_files.h"
#include "cli/files/file_backend.h"

namespace file_backend {
namespace {

// Modes set with fchmod or chmod after creation, so the umask can neither narrow nor widen them:
// read and write for the owner on files, read, write and search for the owner on folders.
enum : mode_t { FILE_MODE = 0600, FOLDER_MODE = 0700 };

PathKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return PathKind::File;
    // Only reachable when the status comes from lstat; stat follows a link and reports what it
    // points to.
    if (S_ISLNK(mode))
        return PathKind::Link;
    if (S_ISDIR(mode))
        return PathKind::Folder;
    if (S_ISFIFO(mode))
        return PathKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return PathKind::Device;
    if (S_ISSOCK(mode))
        return PathKind::Socket;
    return PathKind::Other;
}

SystemError LastError() {
    return static_cast<SystemError>(errno);
}

int Descriptor(FileHandle file) {
    return static_cast<int>(file);
}

}  // namespace

PathKind KindAt(const std::string& path, bool followLinks) {
    struct stat status;
    // Every stat failure maps to Missing, not only a name that is absent: a parent folder that
    // cannot be searched reads the same way.
    int found = followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    return found == 0 ? KindOfMode(status.st_mode) : PathKind::Missing;
}

std::string Reason(SystemError code) {
    return std::strerror(static_cast<int>(code));
}

SystemError CreateBeside(const std::string& path, std::string* temporary, FileHandle* file) {
    std::string pattern = NameBeside(path, ".XXXXXX");
    // mkostemp rewrites the six X characters in place, so the pattern is copied into a writable,
    // NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The file is created exclusively under a fresh name, so nothing already there is opened;
    // O_CLOEXEC keeps the descriptor out of child processes.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return LastError();
    *temporary = name.data();
    // On failure the new file is closed and unlinked so no temporary stays behind; *temporary
    // still holds the removed name and *file is not set.
    if (fchmod(fd, FILE_MODE) != 0) {
        SystemError code = LastError();
        close(fd);
        unlink(temporary->c_str());
        return code;
    }
    *file = fd;
    return 0;
}

SystemError OpenToRead(const std::string& path, FileHandle* file, PathKind* kind) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the process's controlling terminal.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return LastError();
    struct stat status;
    if (fstat(fd, &status) != 0) {
        SystemError code = LastError();
        close(fd);
        return code;
    }
    *kind = KindOfMode(status.st_mode);
    // A path that opens but is not a regular file returns 0 with *file unset, so callers must
    // check *kind before using the handle.
    if (*kind != PathKind::File) {
        close(fd);
        return 0;
    }
    *file = fd;
    return 0;
}

SystemError ReadSome(FileHandle file, void* data, size_t count, size_t* got) {
    for (;;) {
        ssize_t done = read(Descriptor(file), data, count);
        // A count of 0 means end of file; an interrupted read (EINTR) is retried instead of
        // reported.
        if (done >= 0) {
            *got = static_cast<size_t>(done);
            return 0;
        }
        if (errno != EINTR)
            return LastError();
    }
}

SystemError WriteSome(FileHandle file, const void* data, size_t count, size_t* put) {
    for (;;) {
        ssize_t done = write(Descriptor(file), data, count);
        if (done > 0) {
            *put = static_cast<size_t>(done);
            return 0;
        }
        // A write that moves no bytes becomes EIO, so a caller looping until every byte is out
        // cannot spin.
        if (done == 0)
            return EIO;
        if (errno != EINTR)
            return LastError();
    }
}

SystemError SyncFile(FileHandle file) {
    return fsync(Descriptor(file)) == 0 ? 0 : LastError();
}

SystemError CloseFile(FileHandle file) {
    return close(Descriptor(file)) == 0 ? 0 : LastError();
}

// The replace flag is ignored here: rename replaces an existing target, in one step when both
// names are on one file system.
SystemError Rename(const std::string& from, const std::string& to, bool) {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

SystemError ExchangeNames(const std::string& first, const std::string& second, bool* unsupported) {
    *unsupported = false;
#ifdef RENAME_EXCHANGE
    // RENAME_EXCHANGE swaps the two names in one step, so neither name is missing at any moment.
    if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
        return 0;
    // EINVAL and ENOSYS mean the kernel or file system has no exchange; 0 then comes back with
    // *unsupported set, so 0 alone does not mean a swap happened.
    if (errno != EINVAL && errno != ENOSYS)
        return LastError();
#else
    (void)first;
    (void)second;
#endif
    *unsupported = true;
    return 0;
}

void RemoveEntry(const std::string& path) {
    unlink(path.c_str());
}

void RemoveEmptyFolder(const std::string& folder) {
    rmdir(folder.c_str());
}

SystemError CreateFolder(const std::string& folder) {
    // chmod after mkdir restores the owner bits the umask may have removed; a folder that already
    // exists fails in mkdir with EEXIST.
    if (mkdir(folder.c_str(), FOLDER_MODE) != 0 || chmod(folder.c_str(), FOLDER_MODE) != 0)
        return LastError();
    return 0;
}

SystemError ListNames(const std::string& folder, std::vector<std::string>* names) {
    // O_NOFOLLOW makes a link at the folder's own name fail instead of listing the folder it leads
    // to.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        SystemError code = LastError();
        if (fd >= 0)
            close(fd);
        return code;
    }
    names->clear();
    // Entries come in the file system's order, unsorted, and a readdir error ends the loop just as
    // the end of the folder does.
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
    }
    closedir(dir);
    return 0;
}

SystemError SyncPath(const std::string& path, bool folder) {
    int fd = open(path.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0) | O_NONBLOCK);
    // Syncing a folder's descriptor makes renames and creations inside it durable; errno is kept
    // before close so the reason is the open's or the fsync's.
    if (fd < 0 || fsync(fd) != 0) {
        SystemError code = LastError();
        if (fd >= 0)
            close(fd);
        return code;
    }
    close(fd);
    return 0;
}

SystemError CutFileTo(FileHandle file, uint64_t size) {
    int fd = static_cast<int>(file);
    // ftruncate leaves the offset where it was, so it is moved to the new end; otherwise the next
    // write would land past it and leave a gap of zeros.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0)
        return LastError();
    return 0;
}

std::string AbsolutePathOf(const std::string& path) {
    // An absolute path comes back unchanged, with "." and ".." kept; a relative one is joined to
    // the current folder, and an empty string means that folder could not be read.
    if (!path.empty() && path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here))
        return "";
    return InFolder(here, path);
}

std::string RealPathOf(const std::string& path) {
    char real[PATH_MAX];
    // realpath resolves every link, "." and "..", and fails for a path that does not exist, which
    // gives an empty string.
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

bool NamesAlike(const std::string& first, const std::string& second) {
    // Names are compared byte for byte, so "A" and "a" are different.
    return first == second;
}

}  // namespace file_backend
