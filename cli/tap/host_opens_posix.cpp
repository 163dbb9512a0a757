/*
 * Counts the open descriptions of one watched path from its inotify open and close notices. watch
 * must succeed before take is used, and take drains every notice waiting on the non-blocking
 * descriptor while keeping the running count across calls.
 */
#include "cli/tap/host_opens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

HostOpens::~HostOpens() {
    if (fd_ >= 0)
        close(fd_);
}

bool HostOpens::watch(const std::string& path, std::string* error) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        *error = "cannot watch " + path + " for the host's opens: " + std::strerror(errno);
        return false;
    }
    return true;
}

HostOpens::Change HostOpens::take() {
    Change change;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t count = read(fd_, buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (ssize_t at = 0; at < count;) {
            const inotify_event* notice = reinterpret_cast<const inotify_event*>(buffer + at);
            if (notice->mask & IN_OPEN) {
                ++opens_;
                change.opened = true;
            }
            // A close that finds the count at 0 leaves it at 0; allClosed is set only by a close
            // that brings the count from 1 to 0.
            if ((notice->mask & IN_CLOSE) && opens_ > 0 && --opens_ == 0)
                change.allClosed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
        }
    }
    change.opens = opens_;
    return change;
}
