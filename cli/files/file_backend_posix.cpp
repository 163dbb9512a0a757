// The file layer on POSIX: open, mkstemp, rename and renameat2 with the modes set explicitly.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/files/cli_files.h"

namespace {

enum : mode_t { FILE_MODE = 0600, FOLDER_MODE = 0700 };

std::string Reason(int error) {
    return std::strerror(error);
}

// What a file that is not a regular one is, for the messages.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

bool WriteAll(int fd, const unsigned char* data, size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Creates a new file beside path under a name of its own, exclusively, mode 0600.
int CreateTemporary(const std::string& path, std::string* temporary) {
    std::string pattern = InFolder(ParentOf(path), "." + LastNameOf(path) + ".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    *temporary = name.data();
    if (fchmod(fd, FILE_MODE) != 0) {
        int saved = errno;
        close(fd);
        unlink(temporary->c_str());
        errno = saved;
        return -1;
    }
    return fd;
}

bool SyncPath(const std::string& path, bool folder, std::string* error) {
    int fd = open(path.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0) | O_NONBLOCK);
    if (fd < 0 || fsync(fd) != 0) {
        *error = "cannot sync " + path + " to the disk: " + Reason(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

bool PathExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<unsigned char>* bytes,
                   std::string* error) {
    // Opened without waiting: a FIFO with no writer would block an ordinary open for ever.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = path + ": " + Reason(errno);
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        bool folder = S_ISDIR(status.st_mode);
        *error = path + " is " + KindOf(status.st_mode) +
                 (folder ? ", not a file" : ", not a regular file; it is not read");
        close(fd);
        return false;
    }
    // One byte more than the limit tells a file that is too long.
    bytes->assign(limit + 1, 0);
    size_t count = 0;
    while (count < bytes->size()) {
        ssize_t got = read(fd, bytes->data() + count, bytes->size() - count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = path + ": cannot be read (" + Reason(errno) + ")";
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        count += static_cast<size_t>(got);
    }
    close(fd);
    bytes->resize(count);
    if (count > limit) {
        *error = path + " is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

bool WriteBytesFile(const std::string& path, const unsigned char* data, size_t count,
                    std::string* error, bool sync) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        *error = "cannot write " + path + ": it is a folder";
        return false;
    }
    std::string temporary;
    int fd = CreateTemporary(path, &temporary);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    bool written = WriteAll(fd, data, count) && (!sync || fsync(fd) == 0);
    int saved = errno;
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        if (written)
            saved = errno;
        unlink(temporary.c_str());
        *error = "cannot write " + path + ": " + Reason(saved);
        return false;
    }
    return true;
}

bool GrowingFile::Begin(const std::string& path, std::string* error) {
    Finish(nullptr);
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        *error = "cannot write " + path + ": it is " + KindOf(status.st_mode);
        return false;
    }
    int fd = CreateTemporary(path, &temporary_);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    path_ = path;
    handle_ = fd;
    return true;
}

bool GrowingFile::Append(const void* data, size_t count) {
    return IsOpen() &&
           WriteAll(static_cast<int>(handle_), static_cast<const unsigned char*>(data), count);
}

bool GrowingFile::Finish(std::string* error) {
    if (!IsOpen())
        return true;
    int fd = static_cast<int>(handle_);
    handle_ = CLOSED;
    bool done = close(fd) == 0;
    int saved = errno;
    if (done && rename(temporary_.c_str(), path_.c_str()) != 0) {
        done = false;
        saved = errno;
    }
    if (!done && error)
        *error = "cannot write " + path_ + ": " + Reason(saved) + "; what was written is in " +
                 temporary_;
    return done;
}

bool CheckOutputFile(const std::string& path, std::string* error) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        *error = "cannot write " + path + ": it is " + KindOf(status.st_mode) +
                 (S_ISDIR(status.st_mode) ? "; give a file name" : ", not a regular file");
        return false;
    }
    std::string temporary;
    int fd = CreateTemporary(path, &temporary);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    close(fd);
    unlink(temporary.c_str());
    return true;
}

bool MakeFolder(const std::string& folder, std::string* error) {
    if (mkdir(folder.c_str(), FOLDER_MODE) != 0 || chmod(folder.c_str(), FOLDER_MODE) != 0) {
        *error = "cannot create the folder " + folder + ": " + Reason(errno);
        return false;
    }
    return true;
}

bool CheckReportFolder(const std::string& folder, std::string* error) {
    struct stat status;
    if (stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        *error = "cannot use " + folder + " as a folder: it is a file";
        return false;
    }
    if (stat(folder.c_str(), &status) != 0) {
        // The missing parents first, each 0700.
        std::string parent = ParentOf(folder);
        if (parent != folder && parent != "." && parent != "/" &&
            stat(parent.c_str(), &status) != 0 && !CheckReportFolder(parent, error))
            return false;
        if (!MakeFolder(folder, error))
            return false;
    }
    std::string temporary;
    int fd = CreateTemporary(InFolder(folder, "quorvel-write-check"), &temporary);
    if (fd < 0) {
        *error = "cannot write in the folder " + folder + ": " + Reason(errno);
        return false;
    }
    close(fd);
    unlink(temporary.c_str());
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* names, std::string* error) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        *error = "cannot read the folder " + folder + ": " + Reason(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    names->clear();
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
    }
    closedir(dir);
    return true;
}

void RemoveFolderTree(const std::string& folder) {
    struct stat status;
    if (lstat(folder.c_str(), &status) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        unlink(folder.c_str());
        return;
    }
    std::vector<std::string> names;
    std::string ignored;
    if (ListFolder(folder, &names, &ignored)) {
        for (const std::string& name : names)
            RemoveFolderTree(InFolder(folder, name));
    }
    rmdir(folder.c_str());
}

bool SyncFolder(const std::string& folder, std::string* error) {
    std::vector<std::string> names;
    if (!ListFolder(folder, &names, error))
        return false;
    for (const std::string& name : names) {
        std::string path = InFolder(folder, name);
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            !SyncPath(path, false, error))
            return false;
    }
    return SyncPath(folder, true, error);
}

bool PutFolderInPlace(const std::string& staging, const std::string& target, std::string* error) {
    std::string parent = ParentOf(target);
    if (!PathExists(target)) {
        if (rename(staging.c_str(), target.c_str()) != 0) {
            *error = "cannot rename " + staging + " to " + target + ": " + Reason(errno);
            return false;
        }
    } else {
#ifdef RENAME_EXCHANGE
        // One step: at every moment target names the old folder or the new one.
        if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            RemoveFolderTree(staging);
            std::string ignored;
            SyncPath(parent, true, &ignored);
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            *error = "cannot put " + staging + " in place of " + target + ": " + Reason(errno);
            return false;
        }
#endif
        // A file system without the exchange: aside, then in place.
        std::string aside = SetAsideFolderOf(target);
        RemoveFolderTree(aside);
        if (rename(target.c_str(), aside.c_str()) != 0) {
            *error = "cannot rename " + target + " aside: " + Reason(errno);
            return false;
        }
        if (rename(staging.c_str(), target.c_str()) != 0) {
            int saved = errno;
            rename(aside.c_str(), target.c_str());
            *error = "cannot rename " + staging + " to " + target + ": " + Reason(saved);
            return false;
        }
        RemoveFolderTree(aside);
    }
    std::string ignored;
    SyncPath(parent, true, &ignored);
    return true;
}

bool PutBackSetAsideFolder(const std::string& target, bool* putBack, std::string* error) {
    *putBack = false;
    std::string aside = SetAsideFolderOf(target);
    if (PathExists(target) || !IsFolder(aside))
        return true;
    if (rename(aside.c_str(), target.c_str()) != 0) {
        *error = "cannot rename " + aside + " back to " + target + ": " + Reason(errno);
        return false;
    }
    std::string ignored;
    SyncPath(ParentOf(target), true, &ignored);
    *putBack = true;
    return true;
}
