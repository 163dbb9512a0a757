/*
 * Opens the host's side of the tap at a path. If the path leads to a character device, that device
 * is used as it is. Otherwise a new pseudo-terminal is made, and a link at the path points to its
 * far end. Before a device is used, it is refused in two cases: it is a pseudo-terminal reached
 * through a link, or it is some process's terminal, which SessionOfTerminal finds by scanning
 * per-process stat files. fd() gives whichever descriptor is live. The destructor puts back the
 * device's saved settings and removes the link.
 */
#include "cli/tap/tap_host_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/line/serial_device.h"

namespace {

// Linux's majors of the pseudo-terminals' far ends (/dev/pts/N).
bool IsPseudoTerminal(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}

// Falls back to the unresolved path, so the refusal message always names something.
std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

// Returns "pid (name)" for the first numeric entry under procRoot whose tty_nr matches device. It
// returns empty when nothing matches or procRoot cannot be opened. Parsing starts after the last
// ')' because a process name may itself hold spaces or parentheses.
std::string SessionOfTerminal(dev_t device, const std::string& procRoot) {
    DIR* folder = opendir(procRoot.c_str());
    if (!folder)
        return "";
    std::string found;
    while (dirent* entry = readdir(folder)) {
        std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(procRoot + "/" + pid + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "1234 (bash) S 1 1234 1234 34816 ...": after the name come state, ppid, pgrp, session
        // and tty_nr, whose major is bits 8-15 and minor bits 0-7 and 20-31.
        size_t nameEnd = line.rfind(')');
        // A line with no closing parenthesis cannot be split into fields and is skipped.
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(line.substr(nameEnd + 1));
        std::string state;
        long parent = 0, group = 0, session = 0, terminal = 0;
        // If any field fails to parse, terminal keeps 0 and the test below rejects the entry.
        fields >> state >> parent >> group >> session >> terminal;
        unsigned number = static_cast<unsigned>(terminal);
        unsigned majorNumber = (number >> 8) & 0xFFF;
        // Worked example with the comment's 34816 (0x8800): major is (0x8800 >> 8) & 0xFFF = 136,
        // and minor is 0x00 | 0 = 0.
        unsigned minorNumber = (number & 0xFF) | ((number >> 12) & 0xFFF00);
        if (terminal != 0 && majorNumber == major(device) && minorNumber == minor(device)) {
            // Takes the text from the first '(' to the last ')', so a parenthesised name stays
            // whole.
            found = pid + " " + line.substr(line.find('('), nameEnd - line.find('(') + 1);
            break;
        }
    }
    closedir(folder);
    return found;
}

// found_ holds the settings the device had when it was opened, and they are restored before it is
// closed. The link is removed whichever end was used.
TapHostEnd::~TapHostEnd() {
    if (device_ >= 0) {
        tcsetattr(device_, TCSADRAIN, &found_);
        CloseSerialLine(device_);
    }
    link_.remove();
}

// deviceRefused becomes true only once the device branch commits to opening the device. A false
// return with it still false means the path was refused before any open, or the pseudo-terminal
// setup failed.
bool TapHostEnd::open(const std::string& path, int baud, std::string* error, bool* deviceRefused) {
    path_ = path;
    *deviceRefused = false;
    struct stat at {};
    struct stat followed {};
    bool exists = lstat(path.c_str(), &at) == 0;
    // lstat sees a link itself, while stat follows it. A missing path or a dangling link therefore
    // falls through to the pseudo-terminal branch.
    bool leads = exists && stat(path.c_str(), &followed) == 0;
    if (exists && leads && S_ISCHR(followed.st_mode)) {
        // A serial device: named directly, or through a link that leads to one (a by-id name).
        if (IsPseudoTerminal(followed.st_rdev) && S_ISLNK(at.st_mode)) {
            *error = path + " leads to the pseudo-terminal " + Resolved(path) +
                     ", which is no serial device of a host (perhaps the link of a tap or a "
                     "simulator that ended without removing it, the number since given to "
                     "another program): not used";
            return false;
        }
        std::string session = SessionOfTerminal(followed.st_rdev);
        if (!session.empty()) {
            *error = path + " is the terminal of process " + session + ": not used";
            return false;
        }
        *deviceRefused = true;
        device_ = sim::OpenSerialDevice(path, baud, error, &found_);
        return device_ >= 0;
    }
    pty_ = std::make_unique<sim::PseudoTerminal>();
    if (!pty_->ok()) {
        *error = "cannot create a pseudo-terminal for the host";
        return false;
    }
    int master = pty_->masterFd();
    // Non-blocking, so reads and writes on the master give EAGAIN rather than stall the wire's
    // loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // A host that sets no rate of its own finds the tap's.
    SetSerialLineRate(master, baud);
    // Watched before the link exists: no host can open the terminal unseen.
    if (!opens_.watch(pty_->slavePath(), error))
        return false;
    // The link is made last, only after the pseudo-terminal and the watch both succeeded.
    return link_.make(path, pty_->slavePath(), error);
}

int TapHostEnd::fd() const {
    return pty_ ? pty_->masterFd() : device_;
}

bool TapHostEnd::hostSettings(SerialLineSettings* settings) const {
    // Only a pseudo-terminal has settings the host can change. For a device this is always false.
    return pty_ && ReadSerialLineSettings(pty_->masterFd(), settings) == 1;
}

size_t TapHostEnd::hostClosed() {
    if (!pty_)
        return 0;
    // The unread bytes are discarded before the mark is released, and their count is returned to
    // the caller.
    size_t unread = pty_->discardUnread();
    pty_->releaseAbandonedMark();
    return unread;
}

std::string TapHostEnd::describe() const {
    return isDevice() ? path_ + " (a serial device)"
                      : path_ + " (a link to the pseudo-terminal " + pty_->slavePath() + ")";
}
