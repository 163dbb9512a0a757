/*
 * Hooks the link's frame and event callbacks for one run and turns each frame into what the run
 * shows and remembers. Watch hands every frame to the session capture and the line monitor, then,
 * under watchLock, records the last command exchange, counts image data for the bar and builds a
 * trace line; it writes to the error stream only after the lock is released. BeginFrameWatch
 * resets that state before registering the callbacks, EndFrameWatch unregisters them, and
 * BeginImageProgress and EndImageProgress bracket one image transfer inside that window.
 */
#include "cli/trace/frame_watch.h"

#include <cstdio>
#include <mutex>

#include "cli/output/cli_output.h"
#include "capture/frame_decoder.h"
#include "cli/trace/line_monitor.h"
#include "cli/trace/session_capture.h"
#include "commands/bulk_transfers.h"
#include "link/tick_counter.h"

namespace {

std::mutex watchLock;
bool tracing = false;
uint32_t traceStart = 0;
CommandExchange lastExchange = {-1, false, 0, 0, 0};
bool counting = false;
bool drawing = false;
int imageBytes = 0;
int shownPercent = -1;
TraceContext traceContext;

// Frame bytes before the Contents and after them: Header, Address, packet id, Length; Checksum.
enum { CONTENTS_OFFSET = FRAME_HEADER_LENGTH, CHECKSUM_LENGTH = 2 };

void Remember(FrameDirection direction, const unsigned char* frame, int length) {
    if (length < CONTENTS_OFFSET + CHECKSUM_LENGTH)
        return;
    int packetId = frame[6];
    int contentsLength = length - CONTENTS_OFFSET - CHECKSUM_LENGTH;
    const unsigned char* contents = frame + CONTENTS_OFFSET;
    if (direction == FRAME_SENT) {
        if (packetId == PacketId::Command && contentsLength > 0)
            lastExchange = {contents[0], false, 0, 0, 0};
        return;
    }
    // Only the first frame back after a command is kept; later frames, such as a stream's data,
    // leave the answer as it was until the next command goes out.
    if (lastExchange.commandCode < 0 || lastExchange.answered)
        return;
    lastExchange.answered = true;
    lastExchange.replyPacketId = packetId;
    lastExchange.confirmationCode = contentsLength > 0 ? contents[0] : 0;
    // Bytes 1 and 2 read high byte first: 0x01 then 0x2C give 300; fewer than three Contents bytes
    // give 0.
    lastExchange.replyValue = contentsLength > 2 ? contents[1] * 256 + contents[2] : 0;
}

// Counts the data of the image stream; returns the bar to draw, or "" when nothing changed.
std::string Count(FrameDirection direction, const unsigned char* frame, int length) {
    if (!counting || direction != FRAME_RECEIVED || length < CONTENTS_OFFSET + CHECKSUM_LENGTH)
        return "";
    int packetId = frame[6];
    if (packetId != PacketId::Data && packetId != PacketId::EndData)
        return "";
    imageBytes += length - CONTENTS_OFFSET - CHECKSUM_LENGTH;
    // Capped at 100 once the count reaches the packed size, so a stream that runs over never draws
    // past a full bar.
    int percent = imageBytes >= PACKED_IMAGE_SIZE ? 100 : imageBytes * 100 / PACKED_IMAGE_SIZE;
    // Returning "" on an unchanged percent redraws the bar only at each new whole percent; the
    // bytes are still counted when nothing is drawn.
    if (!drawing || percent == shownPercent)
        return "";
    shownPercent = percent;
    return ProgressBar(percent);
}

void Watch(FrameDirection direction, const unsigned char* frame, int length) {
    CaptureSessionFrame(direction, frame, length);
    NoteFrame(direction, frame, length);
    std::string trace;
    std::string bar;
    {
        std::lock_guard<std::mutex> hold(watchLock);
        Remember(direction, frame, length);
        bar = Count(direction, frame, length);
        if (tracing) {
            trace = TraceLine(ElapsedMs(traceStart, ReadTickCount()), direction, frame, length,
                              DescribeFrame(direction, frame, length, &traceContext));
        }
    }
    // Written after watchLock is released, the trace line before the bar, so a slow error stream
    // never holds the lock.
    if (!trace.empty())
        WriteErr(trace);
    if (!bar.empty())
        WriteErr(bar);
}

void WatchEvent(const LinkEvent& event) {
    CaptureSessionEvent(event);
    NoteLinkEvent(event.kind);
    std::string line;
    {
        std::lock_guard<std::mutex> hold(watchLock);
        if (!tracing)
            return;
        line = TraceStamp(ElapsedMs(traceStart, ReadTickCount()), '!') + " " +
               DescribeLinkEvent(event) + "\n";
    }
    WriteErr(line);
}

}  // namespace

void BeginFrameWatch(bool trace) {
    {
        std::lock_guard<std::mutex> hold(watchLock);
        tracing = trace;
        traceStart = ReadTickCount();
        lastExchange = {-1, false, 0, 0, 0};
        counting = false;
        drawing = false;
        traceContext = TraceContext();
    }
    // State is reset before the callbacks are registered, so the first frame already finds the new
    // run's start time and an empty exchange.
    WatchFrames(Watch);
    WatchLinkEvents(WatchEvent);
}

void EndFrameWatch() {
    WatchFrames(nullptr);
    WatchLinkEvents(nullptr);
    std::lock_guard<std::mutex> hold(watchLock);
    tracing = false;
    counting = false;
}

CommandExchange LastCommandExchange() {
    std::lock_guard<std::mutex> hold(watchLock);
    return lastExchange;
}

void BeginImageProgress(bool bar) {
    std::lock_guard<std::mutex> hold(watchLock);
    counting = true;
    // Trace lines would break the bar's line; with --trace every frame shows the progress anyway.
    drawing = bar && !tracing;
    imageBytes = 0;
    shownPercent = -1;
}

void EndImageProgress() {
    bool drawn;
    {
        std::lock_guard<std::mutex> hold(watchLock);
        // A newline ends the bar only if it was drawn at least once, so the next output starts on
        // a line of its own.
        drawn = drawing && shownPercent >= 0;
        counting = false;
        drawing = false;
    }
    if (drawn)
        WriteErr("\n");
}

std::string TraceStamp(uint32_t elapsedMs, char mark) {
    char stamp[32];
    // 12345 ms gives "   12.345 !": the seconds padded to five places, then three digits of
    // milliseconds.
    std::snprintf(stamp, sizeof stamp, "%5u.%03u %c", elapsedMs / 1000, elapsedMs % 1000, mark);
    return stamp;
}

std::string TraceLine(uint32_t elapsedMs, FrameDirection direction, const unsigned char* frame,
                      int length, const std::string& description) {
    std::string line = TraceStamp(elapsedMs, direction == FRAME_SENT ? '>' : '<');
    for (int i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", frame[i]);
        line += hex;
    }
    return line + "  | " + description + "\n";
}

std::string ProgressBar(int percent, const char* label) {
    enum { BAR_WIDTH = 40 };
    // Percent 5 fills 5*40/100 = 2 of the 40 cells and ends "]   5%"; percent 100 fills all 40.
    int filled = percent * BAR_WIDTH / 100;
    std::string bar = std::string("\r") + label + " [";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BAR_WIDTH - filled), '.');
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    return bar + tail;
}
