/*
 * Opens a pseudo-terminal pair and keeps a raw-mode slave descriptor of its own. Bytes move to and
 * from the host through the master: write loops until all bytes are accepted, and read waits with
 * poll. readExactly repeats read against one deadline. hangUp closes only the master, and the
 * destructor also closes the kept slave.
 */
#include "sim/line/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "link/serial_line.h"

namespace sim {

PseudoTerminal::PseudoTerminal() {
    // O_NOCTTY keeps the master from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps child processes from inheriting it.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return;
    }
    const char* name = ptsname(master);
    if (!name) {
        close(master);
        return;
    }
    slavePath_ = name;
    // If this open or tcgetattr fails, the line is not set raw, but master_ is still assigned
    // below and ok() reports true.
    slaveKeeper_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeeper_ >= 0) {
        termios raw{};
        if (tcgetattr(slaveKeeper_, &raw) == 0) {
            MakeRawLine(&raw);
            tcsetattr(slaveKeeper_, TCSANOW, &raw);
        }
    }
    // Assigned last, so that every early return above leaves master_ at -1 and ok() false.
    master_ = master;
}

PseudoTerminal::~PseudoTerminal() {
    hangUp();
    if (slaveKeeper_ >= 0)
        close(slaveKeeper_);
}

namespace {

// True when a process holds a flock on the file fd names, as /proc/locks lists it ("1: FLOCK
// ADVISORY WRITE 123 00:1b:3 0 EOF"); true as well when that cannot be told.
bool FlockHeld(int fd) {
    struct stat status;
    std::ifstream locks("/proc/locks");
    // A failed fstat or an unreadable /proc/locks counts as held, so that releaseAbandonedMark
    // leaves the mark in place.
    if (fstat(fd, &status) != 0 || !locks)
        return true;
    char file[64];
    // The spaces on both sides stop a partial match: device 0:27 with inode 3 gives " 00:1b:3 ",
    // which inode 31 cannot match.
    snprintf(file, sizeof file, " %02x:%02x:%lu ", major(status.st_dev), minor(status.st_dev),
             static_cast<unsigned long>(status.st_ino));
    for (std::string line; std::getline(locks, line);) {
        if (line.find(" FLOCK ") != std::string::npos && line.find(file) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

void PseudoTerminal::releaseAbandonedMark() {
    int marked = 0;
    // TIOCGEXCL reports whether the exclusive flag is set. Nothing happens without a kept slave,
    // on an ioctl error, or when the flag is off.
    if (slaveKeeper_ < 0 || ioctl(slaveKeeper_, TIOCGEXCL, &marked) != 0 || !marked)
        return;
    if (!FlockHeld(slaveKeeper_))
        ioctl(slaveKeeper_, TIOCNXCL);
}

void PseudoTerminal::hangUp() {
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

bool PseudoTerminal::write(const std::vector<uint8_t>& bytes) {
    return write(bytes.data(), bytes.size());
}

bool PseudoTerminal::write(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        // write may take fewer bytes than asked, hence the loop. An error or a return of 0, as
        // with a closed master, gives false after a partial write.
        ssize_t n = ::write(master_, bytes + done, count - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> PseudoTerminal::read(int timeoutMs) {
    std::vector<uint8_t> bytes;
    pollfd ready{master_, POLLIN, 0};
    // Only one read follows a successful poll, so the result is whatever has arrived, up to 4,096
    // bytes. A timeout, an error or a closed master gives an empty vector.
    if (master_ < 0 || poll(&ready, 1, timeoutMs) != 1 || !(ready.revents & POLLIN))
        return bytes;
    uint8_t buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0)
        bytes.assign(buffer, buffer + n);
    return bytes;
}

std::vector<uint8_t> PseudoTerminal::readExactly(size_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        // The remaining time is measured again on each pass, so all the waits together stay within
        // timeoutMs. Under 1 ms left ends the loop, and fewer than count bytes may come back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        std::vector<uint8_t> more = read(static_cast<int>(left.count()));
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

}  // namespace sim
