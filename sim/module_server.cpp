/*
 * Runs the simulated module on one descriptor with two threads that share mutex_ and changed_. The
 * reader polls the line, can hold bytes back to the pacing rate, and drops bytes heard while the
 * host's side is set to another rate. It feeds the rest through a FrameHunter, whose whole frames
 * go into the record and a bounded queue. The worker waits on that queue and answers its front
 * frame from the model with the armed faults, or from the replay. It then writes the pieces
 * outside the lock, paced by pacer_, and only after that switches the line rate and counts the
 * frame as handled. Each control setter holds mutex_ around its one model or fault call, which
 * answer() also runs under.
 */
#include "sim/module_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "link/frame_codec.h"
#include "link/serial_line.h"
#include "sim/confirmation_codes.h"
#include "sim/frames/frame_hunter.h"
#include "sim/line/serial_device.h"

namespace sim {

// matchHostRate only applies to a pseudo-terminal, and replayFollowsRate only with a replay. Any
// early return leaves error_ set and starts no thread, so ok() is false and stop() has nothing to
// join.
ModuleServer::ModuleServer(const ServerOptions& options)
    : captureMs_(options.captureMs),
      matchHostRate_(options.matchHostRate && options.device.empty()),
      pacing_(options.paceBaud > 0),
      lineBaud_(options.baud),
      replay_(options.replay),
      replayFollowsRate_(options.replay && options.replayFollowsRate),
      onReplayDivergence_(options.onReplayDivergence),
      pacer_(options.paceBaud),
      paceBaud_(options.paceBaud) {
    // Parameter 4 tells the rate the module runs at.
    if (options.baud % 9600 == 0 && options.baud / 9600 >= 1 &&
        options.baud / 9600 <= kHighestBaudCode) {
        // The model's baud code is the rate in units of 9600. For example, 57600 gives code 6,
        // provided that is within kHighestBaudCode. A rate that is no multiple of 9600 leaves the
        // model's own code as it is.
        model_.setBaudCode(options.baud / 9600);
    }
    if (options.device.empty()) {
        pty_ = std::make_unique<PseudoTerminal>();
        if (!pty_->ok()) {
            error_ = "cannot create a pseudo-terminal";
            return;
        }
        // The master stays owned by pty_, so ownsFd_ stays false and stop() does not close it
        // here.
        fd_ = pty_->masterFd();
        devicePath_ = pty_->slavePath();
        // The writer must never block on a full line, or it could not stop.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    } else {
        // A negative descriptor means the device could not be opened, and ok() then reports
        // failure. ownsFd_ is set only after success, so stop() closes only a device this server
        // opened.
        fd_ = OpenSerialDevice(options.device, options.baud, &error_);
        if (fd_ < 0)
            return;
        ownsFd_ = true;
        devicePath_ = options.device;
    }
    if (!options.recordPath.empty() && !record_.appendTo(options.recordPath)) {
        error_ = "cannot append to " + options.recordPath;
        return;
    }
    if (!options.capturePath.empty() &&
        !capture_.open(options.capturePath, devicePath_, options.baud, &error_)) {
        return;
    }
    // Both threads start only once the endpoint, record and capture are all open. They use every
    // member set above.
    reader_ = std::thread(&ModuleServer::readLoop, this);
    worker_ = std::thread(&ModuleServer::workLoop, this);
}

ModuleServer::~ModuleServer() {
    stop();
}

// stop_ is set under mutex_ so that a thread checking its wait predicate under that lock cannot
// miss it. Both threads are joined before the capture and the device close, so neither writes to a
// closed one. A second call finds nothing joinable and fd_ already -1.
void ModuleServer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable())
        reader_.join();
    if (worker_.joinable())
        worker_.join();
    capture_.close();
    if (ownsFd_ && fd_ >= 0) {
        CloseSerialLine(fd_);
        fd_ = -1;
    }
}

std::string ModuleServer::captureStopped() const {
    return capture_.stopped();
}

void ModuleServer::readLoop() {
    FrameHunter hunter;
    uint8_t buffer[4096];
    // Paced, the module hears the host's bytes no faster than the line carries them: the
    // pseudo-terminal hands them over at once, a wire one byte time after another. They wait in
    // `carrying` until their time; the reader goes on taking every byte as it arrives.
    LinePacer hearing(paceBaud_.load());
    Bytes carrying;
    while (!stop_) {
        // The 20 ms cap bounds how long the loop takes to notice stop_.
        int waitMs = 20;
        if (!carrying.empty()) {
            // This is the time left until the next held byte is due. For example, 3.4 ms truncates
            // to 3, so poll waits 3 ms; an overdue byte clamps to 0, and anything past 20 ms
            // clamps to 20.
            auto next = hearing.dueTime(hearing.sentInRun() + 1) - LinePacer::Clock::now();
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next).count();
            waitMs = static_cast<int>(std::max<long long>(0, std::min<long long>(ms, 20)));
        }
        pollfd ready{fd_, POLLIN, 0};
        int polled = poll(&ready, 1, waitMs);
        // Readiness without POLLIN is a hang-up or error condition that poll would report again at
        // once.
        if (polled == 1 && !(ready.revents & POLLIN)) {
            // A device that went away: wait instead of spinning on its error.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (polled == 1) {
            ssize_t count = read(fd_, buffer, sizeof buffer);
            if (count <= 0)
                continue;
            // A result of -1 (unreadable) lets the bytes through. A result of 0 (a rate not known
            // here) differs from lineBaud_, so those bytes are dropped.
            int hostRate = matchHostRate_ ? hostBaud() : -1;
            if (hostRate >= 0 && hostRate != lineBaud_) {
                // Bytes sent at another rate arrive as garbage: nothing of them makes a frame.
                capture_.heardAtAnotherRate(buffer, static_cast<size_t>(count), hostRate);
                // A fresh hunter discards any frame begun before the rate mismatch, so the garbage
                // cannot complete it.
                hunter = FrameHunter();
                continue;
            }
            if (!pacing_) {
                hear(buffer, static_cast<size_t>(count), &hunter);
                continue;
            }
            // A run starts only when nothing is held, so bytes read while others still wait join
            // the same run and keep its count continuous. The pacing rate is re-read here because
            // switchLineRate may have changed paceBaud_.
            if (carrying.empty()) {
                int baud = paceBaud_.load();
                if (baud != hearing.baud())
                    hearing = LinePacer(baud);
                hearing.startRun(LinePacer::Clock::now());
            }
            carrying.insert(carrying.end(), buffer, buffer + count);
        } else if (carrying.empty()) {
            // A quiet line: what is known to be no frame goes into the capture now, and the moment
            // to notice a host that was killed while it held the line.
            capture_.quiet();
            // Only a pseudo-terminal has an abandoned mark to release.
            if (pty_)
                pty_->releaseAbandonedMark();
            continue;
        }
        // This is how many bytes the line would have carried since the run began, less those
        // already heard. For example, if 52 byte times have passed and 40 bytes were heard, 12
        // more are due. The step runs both after a read and when poll timed out with bytes still
        // held.
        uint64_t carried = hearing.bytesDue(LinePacer::Clock::now()) - hearing.sentInRun();
        size_t due = static_cast<size_t>(std::min<uint64_t>(carried, carrying.size()));
        if (due == 0)
            continue;
        hearing.sent(due);
        hear(carrying.data(), due, &hunter);
        // Heard bytes leave the front only after hear(), keeping the held bytes in arrival order.
        carrying.erase(carrying.begin(), carrying.begin() + static_cast<long>(due));
    }
}

// The capture gets the raw bytes before framing, frames or not. Each frame takes mutex_ on its
// own, so the worker can start on the first one while later ones are still being found.
void ModuleServer::hear(const uint8_t* bytes, size_t count, FrameHunter* hunter) {
    Bytes frame;
    capture_.heard(bytes, count);
    hunter->feed(bytes, count);
    while (hunter->next(&frame)) {
        std::lock_guard<std::mutex> lock(mutex_);
        record_.add(frame);
        queue_.push_back(frame);
        // A module hears only so much while it is busy: a host that floods it loses its oldest
        // frames, which count as handled (dropped unanswered).
        if (queue_.size() > kMaxWaitingFrames) {
            queue_.pop_front();
            ++handled_;
        }
        changed_.notify_all();
    }
}

namespace {

// The library page a command names in its page field (StoreTemplate, LoadTemplate,
// DeleteTemplates); kAnyPage for the others.
int PageNamed(const Bytes& contents) {
    // The page field decides which armed faults apply to this command.
    ParsedCommand command = ParseCommand(contents);
    return command.holds(FIELD_PAGE) ? static_cast<int>(command.value(FIELD_PAGE)) : kAnyPage;
}

}  // namespace

// Runs on the worker with mutex_ held, so the model, faults and replay state cannot change while a
// reply is being made.
std::vector<OutputPiece> ModuleServer::answer(const Bytes& frame) {
    if (replay_)
        return replayAnswer(frame);
    // The body is the frame less the Header, the Address and the Checksum.
    Bytes body(frame.begin() + 6, frame.end() - 2);
    Bytes contents = ContentsOf(body);
    if (silent_) {
        // The model is still told the frame was refused, yet nothing goes out.
        model_.refuse(body, kUnknownCommand);
        return {};
    }
    std::vector<Fault> faults;
    if (PacketIdOf(body) == PacketId::Command)
        faults = faults_.take(contents.empty() ? 0 : contents[0], PageNamed(contents));
    // The first Code fault replaces handling: the model refuses with that code instead of acting
    // on the command, and the rest of the faults still shape the reply.
    for (const Fault& fault : faults) {
        if (fault.kind == FaultKind::Code) {
            std::vector<Bytes> refusal = model_.refuse(body, static_cast<uint8_t>(ValueOf(fault)));
            return ShapeReply(refusal, faults);
        }
    }
    std::vector<Bytes> bodies = model_.handle(body);
    ParsedCommand command = ParseCommand(contents);
    // Index-table replies also pass through FlipIndexPages with the page asked for.
    if (command.reading == CommandReading::Read && command.row->code == CommandCode::ReadIndexTable)
        FlipIndexPages(&bodies, static_cast<int>(command.value(FIELD_TABLE_PAGE)), faults);
    return ShapeReply(bodies, faults);
}

// Called with mutex_ held.
std::vector<OutputPiece> ModuleServer::replayAnswer(const Bytes& frame) {
    // After the first difference the module answers nothing more.
    if (!replayDivergence_.empty())
        return {};
    // The replay is matched at the current sending rate.
    CaptureReplay::Answer replayed = replay_->answer(frame, pacer_.baud());
    if (replayed.matched)
        return replayed.pieces;
    // The first divergence is kept, and every later frame returns at the check above, so the
    // callback runs at most once. It runs with mutex_ held, so calling replayDivergence() from it
    // would block on that same mutex.
    replayDivergence_ = replayed.divergence;
    if (onReplayDivergence_)
        onReplayDivergence_(replayDivergence_);
    return {};
}

std::string ModuleServer::replayDivergence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replayDivergence_;
}

namespace {

// Byte 6 is the packet identifier and byte 9 the command code; the size test guards both reads.
bool IsCapture(const Bytes& frame) {
    return frame.size() > 9 && frame[6] == PacketId::Command &&
           frame[9] == CommandCode::CaptureImage;
}

}  // namespace

void ModuleServer::workLoop() {
    for (;;) {
        std::vector<OutputPiece> pieces;
        // Zero means no rate switch after this frame.
        int switchedTo = 0;  // a new line rate, after a successful SetSystemParameter
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate is checked under mutex_, so a frame or a stop signalled before the
            // wait is not missed.
            changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            // The sensor is read at the end of the capture time: a finger placed meanwhile counts.
            if (captureMs_ > 0 && !silent_ && IsCapture(queue_.front()) &&
                changed_.wait_for(lock, std::chrono::milliseconds(captureMs_),
                                  [this] { return stop_.load(); })) {
                // wait_for releases mutex_ for the capture time, so the reader and control calls
                // go on meanwhile. It returns true only when stop_ was set, and the worker then
                // ends without answering.
                return;
            }
            // The model's code before answering shows whether this frame's SetSystemParameter
            // changed the rate.
            int previousCode = model_.baudCode();
            pieces = answer(queue_.front());
            queue_.pop_front();
            // replayFollowsRate_ is true only when replay_ is set, so replay_ is not dereferenced
            // otherwise; an expected rate of 0 means no change.
            int nextRate = replayFollowsRate_ ? replay_->expectedRate() : 0;
            if (nextRate != 0 && nextRate != lineBaud_) {
                // The capture's host went on at another rate; so does the line.
                switchedTo = nextRate;
                lineBaud_ = switchedTo;
            } else if (model_.baudCode() != previousCode) {
                // From here on the host is heard only at the new rate, even while the
                // acknowledgement is still on its way out at the old one.
                switchedTo = model_.baudCode() * 9600;
                // For example, a code change from 6 to 12 gives 115200. lineBaud_ changes now so
                // the reader filters at the new rate, while the line itself switches only after
                // the reply is written.
                lineBaud_ = switchedTo;
            }
        }
        // An empty reply, or one cut short by stop_ or a write error, leaves lastReplySent_
        // unchanged.
        bool replied = !pieces.empty();
        for (const OutputPiece& piece : pieces) {
            // The pauses and writes run without mutex_, so hearing and control calls are not held
            // up for the whole reply.
            if (!pause(piece.pauseMs) || !send(piece.bytes)) {
                replied = false;
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (replied)
            lastReplySent_ = lastWriteStart_;
        if (switchedTo)
            switchLineRate(switchedTo);
        // Every answered frame counts as handled, even when its reply failed or was empty; the
        // notification wakes waitForHandledFrames.
        ++handled_;
        changed_.notify_all();
    }
}

int ModuleServer::hostBaud() const {
    // The master of a pseudo-terminal reads the settings that the host gave its slave.
    return SerialLineRate(fd_);
}

// Runs with mutex_ held. The owned device is retuned here; on a pseudo-terminal the host sets its
// own side. paceBaud_ reaches the reader at its next run start.
void ModuleServer::switchLineRate(int baud) {
    // The acknowledgement went out at the old rate; from now on the line runs at the new one.
    if (ownsFd_)
        SetSerialLineRate(fd_, baud);
    if (pacing_) {
        pacer_ = LinePacer(baud);
        paceBaud_ = baud;
    }
    capture_.rateChanged(baud);
}

bool ModuleServer::pause(uint32_t milliseconds) {
    // A zero pause takes no lock and only reports whether stopping has begun.
    if (milliseconds == 0)
        return !stop_;
    std::unique_lock<std::mutex> lock(mutex_);
    // This returns false when stop_ ends the wait early, which aborts the reply.
    return !changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return stop_.load(); });
}

bool ModuleServer::send(const Bytes& bytes) {
    // Each piece starts a new run, so time spent in a pause earns no byte credit.
    pacer_.startRun(LinePacer::Clock::now());
    size_t done = 0;
    while (done < bytes.size()) {
        if (stop_)
            return false;
        uint64_t due = pacer_.bytesDue(LinePacer::Clock::now()) - pacer_.sentInRun();
        if (due == 0) {
            // No byte is due yet, so the worker sleeps until the next one's time rather than
            // spinning.
            std::this_thread::sleep_until(pacer_.dueTime(pacer_.sentInRun() + 1));
            continue;
        }
        pollfd ready{fd_, POLLOUT, 0};
        // The 50 ms poll keeps the loop returning to the stop_ check while the line stays full.
        if (poll(&ready, 1, 50) != 1 || !(ready.revents & POLLOUT))
            continue;
        // A write never exceeds what the pace allows or what is left of the piece.
        size_t count = static_cast<size_t>(std::min<uint64_t>(due, bytes.size() - done));
        LinePacer::Clock::time_point writing = LinePacer::Clock::now();
        // The write goes through capture_.say, which returns the result of write.
        ssize_t written = capture_.say(
            [this](const uint8_t* data, size_t size) { return ::write(fd_, data, size); },
            bytes.data() + done, count);
        // EAGAIN comes from the non-blocking pseudo-terminal when it is full, and EINTR from an
        // interrupted call; both are retried, and any other error abandons the reply.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (written <= 0)
            continue;
        done += static_cast<size_t>(written);
        pacer_.sent(static_cast<uint64_t>(written));
        // The time taken before the write that carried the bytes, so it is never after the host
        // could read them.
        lastWriteStart_ = writing;
    }
    return true;
}

void ModuleServer::placeFinger(uint32_t finger, FingerCondition condition) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.sensor().place(finger, condition);
}

void ModuleServer::setFingerCondition(FingerCondition condition) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.sensor().setCondition(condition);
}

Bytes ModuleServer::lastImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.image();
}

void ModuleServer::liftFinger() {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.sensor().lift();
}

void ModuleServer::setAutoFinger(uint32_t finger, FingerCondition condition) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.sensor().setAuto(finger, condition);
}

void ModuleServer::setFingerScript(const std::vector<FingerRange>& ranges) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.sensor().setScript(ranges);
}

bool ModuleServer::setFingerPolicy(const std::string& policy) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ApplyFingerPolicy(policy, &model_.sensor());
}

void ModuleServer::forceScore(std::optional<int> score) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.setForcedScore(score);
}

void ModuleServer::setNextCapture(uint32_t capture) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.setNextCapture(capture);
}

void ModuleServer::hideLowScores(bool hidden) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.setLowScoresHidden(hidden);
}

void ModuleServer::setPassword(const Password& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.setPassword(password);
}

// This takes effect from the next frame answered; a reply already being written still goes out.
void ModuleServer::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

bool ModuleServer::setLibrarySize(size_t pages) {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.setLibrarySize(pages);
}

void ModuleServer::setEmptyCode(uint8_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.setEmptyCode(code);
}

size_t ModuleServer::librarySize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.librarySize();
}

bool ModuleServer::setChunkSize(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.setChunkSize(bytes);
}

void ModuleServer::armFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.arm(fault);
}

void ModuleServer::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

uint32_t ModuleServer::captures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.captureCommands();
}

std::vector<Bytes> ModuleServer::receivedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_.frames();
}

uint64_t ModuleServer::receivedFrameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_.received();
}

// The frames are copied under the lock by receivedFrames(), then filtered without it, using the
// same offsets as IsCapture.
std::vector<int> ModuleServer::receivedCommands() const {
    std::vector<int> codes;
    for (const Bytes& frame : receivedFrames()) {
        if (frame.size() > 9 && frame[6] == PacketId::Command)
            codes.push_back(frame[9]);
    }
    return codes;
}

void ModuleServer::clearReceivedFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.clear();
}

Bytes ModuleServer::featureBuffer(int n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.featureBuffer(n);
}

void ModuleServer::setFeatureBuffer(int n, const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.setFeatureBuffer(n, bytes);
}

Bytes ModuleServer::libraryPage(size_t page) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.libraryPage(page);
}

void ModuleServer::storePage(size_t page, const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.storePage(page, bytes);
}

int ModuleServer::baudCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.baudCode();
}

int ModuleServer::securityLevel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.securityLevel();
}

Password ModuleServer::password() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.password();
}

LinePacer::Clock::time_point ModuleServer::lastReplySent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastReplySent_;
}

// The count is since the start: clearReceivedFrames does not reset handled_, and dropped frames
// are included. The result is false on timeout.
bool ModuleServer::waitForHandledFrames(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return handled_ >= count; });
}

}  // namespace sim
