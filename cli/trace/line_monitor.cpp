#include "cli/trace/line_monitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/output/cli_output.h"
#include "capture/command_names.h"
#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "link/module_port.h"
#include "link/tick_counter.h"

namespace {

enum {
    // A reply that takes longer than this is announced, with what it waits for.
    ANNOUNCE_AFTER_MS = 3000,
    // A line quiet this long after a whole frame is between frames: one read wait and a half.
    QUIET_BOUNDARY_MS = 150,
    PASS_MS = 25,
    PRESENCE_EVERY_MS = 250,
    // Frame bytes before the Contents (Header, Address, packet id, Length) and the Checksum.
    CONTENTS_OFFSET = 9,
    CHECKSUM_LENGTH = 2,
};

std::atomic<bool> interruptRequested{false};
std::atomic<int> interruptCause{INTERRUPT_CTRL_C};

std::mutex monitorLock;
std::condition_variable monitorWake;
std::thread monitorThread;
bool monitorRunning = false;
PortChoice watchedPort;

// What the line is waiting for, on the link's tick counter.
bool awaiting = false;
int awaitedCode = -1;
bool streamData = false;  // the awaited frames are the data after the command's acknowledgement
int streamBytes = 0;
int streamRefusal = 0;       // the code of an Ack with a nonzero code among the data, 0 for none
uint32_t streamSince = 0;    // the acknowledgement that opened the stream
uint32_t streamLimitMs = 0;  // how long the whole stream may take
uint32_t awaitedSince = 0;
uint32_t awaitedLimitMs = 0;
// How the link said the awaited frame was lost; lossReported false while it has said nothing.
bool lossReported = false;
ReplyLoss reportedLoss = REPLY_TIMED_OUT;
bool announced = false;
// When the last whole frame moved, on the platform's counter; framesMoved false before the first.
bool framesMoved = false;
uint32_t lastFrameAt = 0;
int lastCommandCode = -1;

LineStop stopped = LINE_RUNNING;
std::string stopPoint;
// Whether the watched device has been seen there since the monitor began.
bool seenPresent = false;

uint32_t ReplyLimitMs(int code) {
    const CommandRow* command = FindCommand(code);
    return command ? command->replyLimitMs : REPLY_LIMIT_MS;
}

bool OpensStreamFromModule(int code) {
    const CommandRow* command = FindCommand(code);
    return command && command->stream.direction == STREAM_FROM_MODULE;
}

std::string Seconds(uint32_t milliseconds) {
    return std::to_string(milliseconds / 1000) + " s";
}

std::string Thousands(int value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// Called with monitorLock held. What the link reported; a receive that ended with no report (a
// port change, a vanished device) is judged by the time it had.
ReplyLoss LossNow() {
    if (lossReported)
        return reportedLoss;
    return ElapsedMs(awaitedSince, ReadTickCount()) > awaitedLimitMs ? REPLY_TIMED_OUT
                                                                     : REPLY_FAILED_VERIFICATION;
}

int StreamSize(int code) {
    const CommandRow* command = FindCommand(code);
    return command ? command->stream.bytes : 0;
}

// Called with monitorLock held.
std::string DescribePoint() {
    if (awaiting && streamData) {
        return "in the module's " + CommandName(awaitedCode) + " data after " +
               Thousands(streamBytes) + " of " + Thousands(StreamSize(awaitedCode)) + " bytes";
    }
    if (awaiting)
        return "while waiting for the reply to " + CommandName(awaitedCode);
    if (lastCommandCode < 0)
        return "before the first command";
    return "after the reply to " + CommandName(lastCommandCode);
}

// Called with monitorLock held.
void Stop(LineStop why) {
    if (stopped != LINE_RUNNING)
        return;
    stopped = why;
    stopPoint = DescribePoint();
    SuspendModulePort();
}

// The note for a command sent again after its reply was lost; "" when the last one was answered.
// Called with monitorLock held.
std::string LostReplyNote(int nextCode) {
    if (!awaiting || streamData)
        return "";
    std::string name = CommandName(awaitedCode);
    std::string note =
        LossNow() == REPLY_TIMED_OUT
            ? "no reply to " + name + " within " + Seconds(awaitedLimitMs)
            : "the reply to " + name + " failed verification (a bad checksum or " + "length)";
    return note + (nextCode == awaitedCode ? "; asking again\n" : "\n");
}

// Called with monitorLock held. Returns a note to print, or "".
std::string Note(FrameDirection direction, int packetId, const unsigned char* contents,
                 int contentsLength) {
    std::string note;
    uint32_t now = ReadTickCount();
    if (direction == FRAME_SENT) {
        if (packetId != PacketId::Command || contentsLength < 1)
            return "";
        note = LostReplyNote(contents[0]);
        awaiting = true;
        awaitedCode = contents[0];
        lastCommandCode = awaitedCode;
        streamData = false;
        streamRefusal = 0;
        awaitedLimitMs = ReplyLimitMs(awaitedCode);
    } else if (!awaiting) {
        return "";
    } else if (!streamData) {
        bool opensStream = OpensStreamFromModule(awaitedCode) && packetId == PacketId::Ack &&
                           contentsLength > 0 && contents[0] == 0;
        awaiting = opensStream;
        streamData = opensStream;
        streamBytes = 0;
        streamRefusal = 0;
        awaitedLimitMs = REPLY_LIMIT_MS;
        streamSince = now;
        streamLimitMs = opensStream ? StreamLimitMs(*FindCommand(awaitedCode), ModulePortBaudRate())
                                    : REPLY_LIMIT_MS;
    } else {
        streamBytes += contentsLength;
        if (packetId == PacketId::Ack && contentsLength > 0 && contents[0] != 0 && !streamRefusal)
            streamRefusal = contents[0];
        // The end frame ends the wait; a refusal inside the stream is remembered past it.
        awaiting = packetId != PacketId::EndData;
    }
    awaitedSince = now;
    announced = false;
    lossReported = false;
    return note;
}

bool QuietSinceLastFrame() {
    return !framesMoved || ElapsedMs(lastFrameAt, PlatformTickCount()) >= QUIET_BOUNDARY_MS;
}

void Monitor() {
    uint32_t lastPresenceCheck = PlatformTickCount();
    std::unique_lock<std::mutex> hold(monitorLock);
    while (monitorRunning) {
        monitorWake.wait_for(hold, std::chrono::milliseconds(PASS_MS));
        if (!monitorRunning || stopped != LINE_RUNNING)
            continue;
        if (interruptRequested.load() && QuietSinceLastFrame()) {
            Stop(LINE_INTERRUPTED);
            continue;
        }
        if (ElapsedMs(lastPresenceCheck, PlatformTickCount()) >= PRESENCE_EVERY_MS) {
            lastPresenceCheck = PlatformTickCount();
            // A device that was never there is the open's failure, not a disappearance.
            bool present = PortDevicePresent(watchedPort);
            if (seenPresent && !present) {
                Stop(LINE_DEVICE_GONE);
                continue;
            }
            seenPresent = seenPresent || present;
        }
        if (awaiting && !announced && awaitedLimitMs > ANNOUNCE_AFTER_MS &&
            ElapsedMs(awaitedSince, ReadTickCount()) >= ANNOUNCE_AFTER_MS) {
            announced = true;
            std::string message = WaitMessage(awaitedCode, streamData) + "\n";
            hold.unlock();
            WriteErr(message);
            hold.lock();
        }
    }
}

}  // namespace

void BeginLineMonitor(const PortChoice& port) {
    std::lock_guard<std::mutex> hold(monitorLock);
    watchedPort = port;
    seenPresent = false;
    awaiting = false;
    awaitedCode = -1;
    streamData = false;
    announced = false;
    framesMoved = false;
    lossReported = false;
    lastCommandCode = -1;
    stopped = LINE_RUNNING;
    stopPoint.clear();
    monitorRunning = true;
    monitorThread = std::thread(Monitor);
}

void EndLineMonitor() {
    {
        std::lock_guard<std::mutex> hold(monitorLock);
        monitorRunning = false;
    }
    monitorWake.notify_all();
    if (monitorThread.joinable())
        monitorThread.join();
    // The port is closed by now; the next open must not find it suspended.
    ResumeModulePort();
}

void NoteFrame(FrameDirection direction, const unsigned char* frame, int length) {
    if (length < CONTENTS_OFFSET + CHECKSUM_LENGTH)
        return;
    std::string note;
    {
        std::lock_guard<std::mutex> hold(monitorLock);
        note = Note(direction, frame[6], frame + CONTENTS_OFFSET,
                    length - CONTENTS_OFFSET - CHECKSUM_LENGTH);
        framesMoved = true;
        lastFrameAt = PlatformTickCount();
        // A whole frame has just moved: the boundary where Ctrl-C takes effect.
        if (monitorRunning && interruptRequested.load())
            Stop(LINE_INTERRUPTED);
    }
    if (!note.empty())
        WriteErr(note);
}

void NoteLinkEvent(LinkEventKind kind) {
    if (kind == LINK_BYTES_DROPPED)
        return;
    std::lock_guard<std::mutex> hold(monitorLock);
    lossReported = true;
    reportedLoss = kind == LINK_FRAME_REJECTED ? REPLY_FAILED_VERIFICATION : REPLY_TIMED_OUT;
}

void RequestInterrupt(InterruptCause cause) {
    interruptCause.store(cause);
    interruptRequested.store(true);
}

const char* InterruptName() {
    return interruptCause.load() == INTERRUPT_SIGTERM ? "SIGTERM" : "Ctrl-C";
}

bool InterruptRequested() {
    return interruptRequested.load();
}

void ClearInterruptRequest() {
    interruptRequested.store(false);
}

bool ResumeLineAfterInterrupt() {
    std::lock_guard<std::mutex> hold(monitorLock);
    bool pending = interruptRequested.exchange(false);
    if (stopped == LINE_INTERRUPTED) {
        stopped = LINE_RUNNING;
        ResumeModulePort();
        return true;
    }
    return pending && stopped == LINE_RUNNING;
}

LineStop LineStopped() {
    std::lock_guard<std::mutex> hold(monitorLock);
    return stopped;
}

LineStop LineStoppedAfterPortFailure() {
    std::lock_guard<std::mutex> hold(monitorLock);
    // The device may have gone between two of the monitor's looks: it is looked at once more.
    // The run is over by then: nothing is left to suspend.
    if (stopped == LINE_RUNNING && seenPresent && !PortDevicePresent(watchedPort)) {
        stopped = LINE_DEVICE_GONE;
        stopPoint = DescribePoint();
    }
    return stopped;
}

std::string LineStopPoint() {
    std::lock_guard<std::mutex> hold(monitorLock);
    return stopPoint;
}

ReplyLoss LastReplyLoss() {
    std::lock_guard<std::mutex> hold(monitorLock);
    return LossNow();
}

std::string LostReplyText(int commandCode) {
    std::lock_guard<std::mutex> hold(monitorLock);
    std::string name = CommandName(commandCode);
    if (lastCommandCode != commandCode)
        return "no reply from the module to " + name;
    bool timedOut = LossNow() == REPLY_TIMED_OUT;
    if (!streamData) {
        return timedOut
                   ? "no reply from the module to " + name + " within " + Seconds(awaitedLimitMs)
                   : "the module's reply to " + name +
                         " failed verification (a bad checksum or length)";
    }
    std::string data = "the module's " + name + " data ";
    if (streamRefusal != 0) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", streamRefusal & 0xFF);
        return data + "carried a refusal (an acknowledgement with code " + code + ")";
    }
    int total = StreamSize(commandCode);
    if (streamBytes > total)
        return data + "ran past its " + Thousands(total) + " bytes";
    // Frames kept coming, each in time, but the stream as a whole outlasted its limit: frames
    // without data, or bytes that trickle.
    if (!lossReported && ElapsedMs(streamSince, ReadTickCount()) > streamLimitMs)
        return data + "did not end within " + Seconds(streamLimitMs) + ": " +
               Thousands(streamBytes) + " of " + Thousands(total) + " bytes came";
    return data + "broke off after " + Thousands(streamBytes) + " of " + Thousands(total) +
           " bytes: " +
           (timedOut ? "no frame came within " + Seconds(REPLY_LIMIT_MS)
                     : std::string("a frame failed verification (a bad checksum or length)"));
}

std::string WaitMessage(int commandCode, bool streamData) {
    if (streamData)
        return "waiting for the module's " + CommandName(commandCode) + " data (up to " +
               Seconds(REPLY_LIMIT_MS) + " for each frame)";
    if (commandCode == CommandCode::CaptureImage)
        return "waiting for a finger on the sensor (up to " + Seconds(CAPTURE_REPLY_LIMIT_MS) + ")";
    return "waiting for the module's reply to " + CommandName(commandCode) + " (up to " +
           Seconds(ReplyLimitMs(commandCode)) + ")";
}
