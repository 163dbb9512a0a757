#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/files/new_file.h"

bool NewFile::create(const std::string& path, std::string* error) {
    close();
    // O_EXCL refuses any name that exists, a link included: nothing is written through one.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int reason = errno;
        *error = "cannot create " + path + ": " + std::strerror(reason) +
                 (reason == EEXIST ? " (a new file is written; give a name that is free)" : "");
        return false;
    }
    // The mode given to open passes through the umask; a strict one may have taken the owner's
    // own bits away.
    fchmod(fd, 0600);
    handle_ = fd;
    return true;
}

bool NewFile::write(const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count && isOpen()) {
        ssize_t written = ::write(static_cast<int>(handle_), bytes + done, count - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return done == count;
}

void NewFile::close() {
    if (isOpen())
        ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}
