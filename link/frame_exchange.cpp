#include "link/frame_exchange.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "link/port_access.h"
#include "link/tick_counter.h"

static std::atomic<FrameWatcher> frameWatcher{nullptr};

void WatchFrames(FrameWatcher watcher) {
    frameWatcher = watcher;
}

static std::atomic<LinkEventWatcher> linkEventWatcher{nullptr};

void WatchLinkEvents(LinkEventWatcher watcher) {
    linkEventWatcher = watcher;
}

static void ShowLinkEvent(LinkEventKind kind, const unsigned char* bytes, int length, int count,
                          uint32_t limitMs) {
    LinkEventWatcher watcher = linkEventWatcher.load();
    if (watcher)
        watcher({kind, bytes, length, count, limitMs});
}

// The bytes the hunt passed over, kept for a watcher: the first DROPPED_SHOWN of them.
enum { DROPPED_SHOWN = 64 };
struct DroppedBytes {
    unsigned char bytes[DROPPED_SHOWN];
    int count;
};

static void Drop(DroppedBytes* dropped, unsigned char byte) {
    if (dropped->count < DROPPED_SHOWN)
        dropped->bytes[dropped->count] = byte;
    ++dropped->count;
}

static void ShowDropped(const DroppedBytes& dropped, uint32_t limitMs) {
    if (dropped.count > 0) {
        int shown = dropped.count < DROPPED_SHOWN ? dropped.count : DROPPED_SHOWN;
        ShowLinkEvent(LINK_BYTES_DROPPED, dropped.bytes, shown, dropped.count, limitMs);
    }
}

static void ShowFrame(FrameDirection direction, const unsigned char* frame, int length) {
    FrameWatcher watcher = frameWatcher.load();
    if (watcher)
        watcher(direction, frame, length);
}

int SendFrameBody(const FrameBody* body) {
    if (!body)
        return 0;
    // Discard a late reply or a stray byte first, so the next receive sees only what answers this.
    PurgePortQueues();
    ModuleFrame frame;
    if (!BuildFrame(body, BodyLengthField(body) + 3, frame.bytes, &frame.length))
        return 0;
    unsigned generation = CurrentPortGeneration();
    if (ClearPortErrors(generation) != PORT_DONE)
        return 0;
    for (int i = 0; i < frame.length; ++i) {
        if (WritePortByte(generation, frame.bytes[i]) != PORT_DONE)
            return 0;
    }
    ShowFrame(FRAME_SENT, frame.bytes, frame.length);
    return 1;
}

namespace {
struct CutOffReceive {
    std::mutex lock;
    bool noted = false;
    uint32_t start = 0;
    uint32_t limitMs = 0;
    uint32_t cutAt = 0;
};
CutOffReceive cutOff;
}  // namespace

// A receive ended by a port change: its reply may arrive on the port that replaces this one.
static int NoteCutOff(uint32_t start, uint32_t timeLimitMs) {
    std::lock_guard<std::mutex> hold(cutOff.lock);
    cutOff.noted = true;
    cutOff.start = start;
    cutOff.limitMs = timeLimitMs;
    cutOff.cutAt = ReadTickCount();
    return 0;
}

// What is left of limitMs after elapsedMs.
static uint32_t Left(uint32_t limitMs, uint32_t elapsedMs) {
    return elapsedMs < limitMs ? limitMs - elapsedMs : 0;
}

uint32_t TakeCutOffReplyTimeLeft(uint32_t waitAfterCutMs) {
    std::lock_guard<std::mutex> hold(cutOff.lock);
    if (!cutOff.noted)
        return 0;
    cutOff.noted = false;
    uint32_t now = ReadTickCount();
    uint32_t byLimit = Left(cutOff.limitMs, ElapsedMs(cutOff.start, now));
    uint32_t byCut = Left(waitAfterCutMs, ElapsedMs(cutOff.cutAt, now));
    return byLimit < byCut ? byLimit : byCut;
}

static bool PastLimit(uint32_t start, uint32_t timeLimitMs) {
    return ElapsedMs(start, ReadTickCount()) > timeLimitMs;
}

// Ends a receive that ran out of time; the port's error state is cleared on the way out.
static int GiveUp(unsigned generation) {
    (void)ClearPortErrors(generation);
    return 0;
}

int ReceiveFrameBody(FrameBody* body, uint32_t timeLimitMs) {
    if (!body)
        return 0;
    unsigned generation = CurrentPortGeneration();
    if (ClearPortErrors(generation) != PORT_DONE)
        return 0;

    // Hunt: the last 9 bytes read, oldest first, until they start with the Header EF 01.
    unsigned char frame[MAX_FRAME_LENGTH] = {};
    DroppedBytes dropped = {{}, 0};
    int hunted = 0;
    uint32_t start = ReadTickCount();
    uint32_t replyStart = start;
    for (;;) {
        unsigned char byte = 0;
        int read = ReadPortByte(generation, &byte);
        if (read == PORT_GONE)
            return NoteCutOff(replyStart, timeLimitMs);
        if (read == PORT_DONE) {
            // A full window's oldest byte is passed over as the window moves on.
            if (++hunted > FRAME_HEADER_LENGTH)
                Drop(&dropped, frame[0]);
            std::memmove(frame, frame + 1, FRAME_HEADER_LENGTH - 1);
            frame[FRAME_HEADER_LENGTH - 1] = byte;
            if (frame[0] == 0xEF && frame[1] == 0x01)
                break;
        } else {
            (void)ClearPortErrors(generation);
        }
        if (PastLimit(start, timeLimitMs)) {
            for (int i = FRAME_HEADER_LENGTH -
                         (hunted < FRAME_HEADER_LENGTH ? hunted : FRAME_HEADER_LENGTH);
                 i < FRAME_HEADER_LENGTH; ++i)
                Drop(&dropped, frame[i]);
            ShowDropped(dropped, timeLimitMs);
            ShowLinkEvent(LINK_TIMED_OUT, nullptr, 0, 0, timeLimitMs);
            return GiveUp(generation);
        }
    }
    ShowDropped(dropped, timeLimitMs);

    // Collect: the limit runs afresh from the Header. Bytes past MAX_FRAME_LENGTH are counted and
    // dropped, and the frame completes only at Length + 9 bytes; Length 0 never completes.
    unsigned length = frame[7] * 256u + frame[8];
    unsigned count = FRAME_HEADER_LENGTH;
    start = ReadTickCount();
    for (;;) {
        unsigned char byte = 0;
        int read = ReadPortByte(generation, &byte);
        if (read == PORT_GONE)
            return NoteCutOff(replyStart, timeLimitMs);
        if (read == PORT_DONE) {
            if (count < MAX_FRAME_LENGTH)
                frame[count] = byte;
            ++count;
            // The completion test comes before the time test: a late last byte still counts.
            if (length != 0 && count == length + FRAME_HEADER_LENGTH) {
                int kept = count < MAX_FRAME_LENGTH ? static_cast<int>(count) : MAX_FRAME_LENGTH;
                int bodyLength = 0;
                if (count > MAX_FRAME_LENGTH ||
                    !ParseFrame(frame, static_cast<int>(count), body, &bodyLength)) {
                    ShowLinkEvent(LINK_FRAME_REJECTED, frame, kept, static_cast<int>(count),
                                  timeLimitMs);
                    return 0;
                }
                ShowFrame(FRAME_RECEIVED, frame, static_cast<int>(count));
                return 1;
            }
        } else {
            (void)ClearPortErrors(generation);
        }
        if (PastLimit(start, timeLimitMs)) {
            ShowLinkEvent(LINK_TIMED_OUT, frame,
                          count < MAX_FRAME_LENGTH ? static_cast<int>(count) : MAX_FRAME_LENGTH,
                          static_cast<int>(count), timeLimitMs);
            return GiveUp(generation);
        }
    }
}
