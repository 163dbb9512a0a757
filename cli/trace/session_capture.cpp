/*
 * Writes a run's sent and received frames and its failed receives to one capture file, from
 * whichever thread moved them. A single GrowingCapture, made by BeginSessionCapture and released
 * by EndSessionCapture, is shared by every call under captureLock; reports that arrive before the
 * begin or after the end find no capture and are dropped. Before each record the port's current
 * rate goes to the writer, so a rate change applies from that record on.
 */
#include "cli/trace/session_capture.h"

#include <memory>
#include <mutex>

#include "cli/trace/growing_capture.h"
#include "link/module_port.h"

namespace {

// Guards capture and every write through it, since frames are reported on the threads that moved
// them.
std::mutex captureLock;
// Null outside a session; Record tests it under the lock before each write.
std::unique_ptr<GrowingCapture> capture;

// Called with captureLock held: the port's rate now, as the records from here on are on.
void FollowPortRate() {
    // Read before every record rather than once at the start, because the port can be reopened at
    // another rate mid-session; a rate of 0 or less leaves the writer's rate as it was.
    int baud = ModulePortBaudRate();
    if (baud > 0)
        capture->writer()->rate(baud);
}

void Record(LineDirection direction, const unsigned char* bytes, int length, int count,
            uint32_t errors) {
    std::lock_guard<std::mutex> hold(captureLock);
    if (!capture)
        return;
    FollowPortRate();
    CaptureRecord record;
    record.timeUs = CaptureTimeNow();
    record.direction = direction;
    record.errors = errors;
    record.bytes.assign(bytes, bytes + length);
    // count goes in as the original length apart from the bytes kept; for a whole frame both are
    // the frame's length.
    record.originalLength = static_cast<uint32_t>(count);
    capture->writer()->record(std::move(record));
}

}  // namespace

bool BeginSessionCapture(const std::string& path, const std::string& portName, int baud,
                         std::string* error) {
    std::lock_guard<std::mutex> hold(captureLock);
    auto begun = std::make_unique<GrowingCapture>();
    // On failure capture is left untouched and the message is in error.
    if (!begun->begin(path, {portName, "quorvel-cli's own session", baud}, "--pcap",
                      "it ends on the last whole record before that", error))
        return false;
    // Only a file that began is published, so Record never sees a half-made capture.
    capture = std::move(begun);
    return true;
}

void CaptureSessionFrame(FrameDirection direction, const unsigned char* frame, int length) {
    // A whole frame is recorded with no error flags.
    Record(direction == FRAME_SENT ? HOST_TO_MODULE : MODULE_TO_HOST, frame, length, length, 0);
}

void CaptureSessionEvent(const LinkEvent& event) {
    // A time-out that caught no byte of a frame leaves nothing on the line to record.
    if (event.bytes == nullptr || event.length <= 0)
        return;
    // A rejected frame is flagged as a checksum error; the part of a frame caught by a time-out is
    // recorded unflagged.
    uint32_t errors = event.kind == LINK_FRAME_REJECTED ? uint32_t{RECORD_CHECKSUM_ERROR} : 0u;
    Record(MODULE_TO_HOST, event.bytes, event.length, event.count, errors);
}

bool EndSessionCapture(std::string* error) {
    std::lock_guard<std::mutex> hold(captureLock);
    if (!capture)
        return true;
    // The capture is dropped whether or not ending succeeded, so no later report writes to it.
    bool whole = capture->end(error);
    capture.reset();
    return whole;
}
