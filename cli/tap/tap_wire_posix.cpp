#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/capture_writer.h"
#include "cli/tap/tap_wire.h"

namespace {

// How long a pass waits for a byte before it looks at the host's settings and the stop again.
enum { PASS_MS = 20 };

std::string Thousands(uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

bool operator==(const SerialLineSettings& a, const SerialLineSettings& b) {
    return a.baudRate == b.baudRate && a.shape == b.shape;
}

}  // namespace

std::string DescribeLineShape(tcflag_t shape) {
    int bits = (shape & CSIZE) == CS5   ? 5
               : (shape & CSIZE) == CS6 ? 6
               : (shape & CSIZE) == CS7 ? 7
                                        : 8;
    char parity = 'N';
    if (shape & PARENB) {
        parity = (shape & CMSPAR) ? ((shape & PARODD) ? 'M' : 'S') : ((shape & PARODD) ? 'O' : 'E');
    }
    std::string text = std::to_string(bits) + parity + ((shape & CSTOPB) ? "2" : "1");
    return (shape & CRTSCTS) ? text + ", RTS/CTS" : text;
}

TapWire::TapWire(int module, TapHostEnd& host, TapEvents& events, int baud, size_t heldBytes,
                 ApplySettings apply)
    : module_(module),
      host_(host),
      events_(events),
      apply_(std::move(apply)),
      toHost_(heldBytes),
      toModule_(4096),
      hostPresent_(host.isDevice()) {
    moduleSide_ = {baud, static_cast<tcflag_t>(CS8 | CSTOPB)};
    hostSide_ = moduleSide_;
}

void TapWire::begin() {
    if (host_.isDevice())
        return;
    host_.hostSettings(&hostSide_);
    if (!(hostSide_ == moduleSide_))
        settingsPending_ = true;
}

TapEnd TapWire::run(const std::atomic<bool>& stop) {
    while (end_ == TAP_RUNNING) {
        if (stop) {
            // A host that closed (or opened) its end before the stop is still marked: the
            // system's notice may wait unread when the stop comes straight after it.
            noteOpens();
            end_ = TAP_STOPPED;
            break;
        }
        noteOpens();
        followHost();
        applyPending();
        short hostEvents = 0;
        if (!settingsPending_ && toModule_.room() > 0)
            hostEvents |= POLLIN;
        if (hostPresent_ && !toHost_.empty())
            hostEvents |= POLLOUT;
        pollfd ready[3] = {
            {module_, static_cast<short>(POLLIN | (toModule_.empty() ? 0 : POLLOUT)), 0},
            {host_.fd(), hostEvents, 0},
            {host_.opens().fd(), POLLIN, 0},
        };
        if (poll(ready, host_.isDevice() ? 2 : 3, PASS_MS) <= 0)
            continue;
        // Whether a host holds the port is settled before the module's bytes are given to it.
        if (ready[2].revents)
            noteOpens();
        if (ready[0].revents & POLLIN)
            readModule();
        else if (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            end(TAP_MODULE_GONE, 0);
        if (end_ == TAP_RUNNING && (ready[1].revents & POLLIN))
            readHost();
        else if (end_ == TAP_RUNNING && host_.isDevice() &&
                 (ready[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            end(TAP_HOST_GONE, 0);
        if (end_ == TAP_RUNNING)
            writeOut(module_, toModule_, TAP_MODULE_GONE);
        if (end_ == TAP_RUNNING && hostPresent_)
            writeOut(host_.fd(), toHost_, TAP_HOST_GONE);
    }
    return end_;
}

void TapWire::noteOpens() {
    if (host_.isDevice())
        return;
    HostOpens::Change change = host_.opens().take();
    auto mark = [this](TapEventKind kind, size_t unread) {
        TapEvent event;
        event.kind = kind;
        event.timeUs = CaptureTimeNow();
        event.count = unread;
        events_.push(std::move(event));
    };
    if (change.opened && !hostPresent_)
        mark(TAP_HOST_OPENED, 0);
    if (change.allClosed) {
        // What the host had not read goes with its port: the next host starts with nothing.
        size_t unread = toHost_.size() + host_.hostClosed();
        toHost_.clear();
        unreadAtClose_ += unread;
        mark(TAP_HOST_CLOSED, unread);
        // A host that opened again after the close is a new session.
        if (change.opens > 0)
            mark(TAP_HOST_OPENED, 0);
    }
    hostPresent_ = change.opens > 0;
}

void TapWire::followHost() {
    SerialLineSettings now{};
    if (host_.isDevice() || !host_.hostSettings(&now) || now == hostSide_)
        return;
    hostSide_ = now;
    // The host's bytes from before the change still go out as they were sent.
    settingsPending_ = true;
}

void TapWire::applyPending() {
    if (!settingsPending_ || !toModule_.empty())
        return;
    settingsPending_ = false;
    if (hostSide_ == moduleSide_ && !refused_)
        return;
    TapEvent change;
    change.kind = TAP_SETTINGS;
    change.baudRate = hostSide_.baudRate;
    change.note = DescribeLineShape(hostSide_.shape);
    change.followed = hostSide_ == moduleSide_ || apply_(module_, hostSide_) == 1;
    change.timeUs = CaptureTimeNow();
    if (change.followed)
        moduleSide_ = hostSide_;
    refused_ = !change.followed;
    refusedText_ = std::to_string(hostSide_.baudRate) + " baud, " + change.note;
    events_.push(std::move(change));
}

void TapWire::readModule() {
    uint8_t buffer[4096];
    ssize_t count = read(module_, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (count <= 0) {
        end(TAP_MODULE_GONE, count < 0 ? errno : 0);
        return;
    }
    uint64_t now = CaptureTimeNow();
    size_t size = static_cast<size_t>(count);
    if (!hostPresent_) {
        droppedWithoutHost_ += size;
        emit(TAP_UNDELIVERED, MODULE_TO_HOST, buffer, size, now,
             "no host had the port open: nobody got these bytes");
        return;
    }
    size_t kept = toHost_.put(buffer, size);
    if (kept > 0)
        emit(TAP_BYTES, MODULE_TO_HOST, buffer, kept, now);
    if (kept < size) {
        droppedPastBound_ += size - kept;
        emit(TAP_UNDELIVERED, MODULE_TO_HOST, buffer + kept, size - kept, now,
             "dropped: the host had not read the " + Thousands(toHost_.bound()) +
                 " bytes before them, all that the tap keeps for it");
    }
    // Passed on at once: the tap adds no delay of its own.
    writeOut(host_.fd(), toHost_, TAP_HOST_GONE);
}

void TapWire::readHost() {
    uint8_t buffer[4096];
    size_t room = std::min(sizeof buffer, toModule_.room());
    ssize_t count = read(host_.fd(), buffer, room);
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (count <= 0) {
        // Only a device the host uses can go away on the host's side: the pseudo-terminal keeps
        // a descriptor of its own open between the host's sessions.
        if (host_.isDevice())
            end(TAP_HOST_GONE, count < 0 ? errno : 0);
        return;
    }
    uint64_t now = CaptureTimeNow();
    size_t size = static_cast<size_t>(count);
    if (refused_) {
        emit(TAP_UNHEARD, HOST_TO_MODULE, buffer, size, now,
             "sent at " + refusedText_ +
                 ", which the module's port cannot be set to: the module does not hear it");
        return;
    }
    toModule_.put(buffer, size);
    emit(TAP_BYTES, HOST_TO_MODULE, buffer, size, now);
    writeOut(module_, toModule_, TAP_MODULE_GONE);
}

bool TapWire::writeOut(int fd, HeldBytes& held, TapEnd gone) {
    while (!held.empty()) {
        ssize_t written = write(fd, held.front(), held.frontLength());
        if (written > 0) {
            held.take(static_cast<size_t>(written));
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // A pseudo-terminal's master takes bytes whenever it has room; only a device fails.
        if (gone == TAP_MODULE_GONE || host_.isDevice())
            end(gone, written < 0 ? errno : 0);
        return false;
    }
    return true;
}

void TapWire::emit(TapEventKind kind, LineDirection from, const uint8_t* bytes, size_t count,
                   uint64_t timeUs, const std::string& note) {
    TapEvent event;
    event.kind = kind;
    event.from = from;
    event.timeUs = timeUs;
    event.bytes.assign(bytes, bytes + count);
    event.note = note;
    events_.push(std::move(event));
}

void TapWire::end(TapEnd end, int error) {
    end_ = end;
    why_ = error ? std::string(" (") + std::strerror(error) + ")" : std::string(" (it hung up)");
}
