#include "link/line_drain.h"

#include <cstdint>

#include "link/frame_codec.h"
#include "link/module_port.h"
#include "link/port_access.h"
#include "link/tick_counter.h"

namespace {

enum : uint32_t { READ_WAIT_MS = 100, BIT_TIMES_PER_BYTE = 11 };

// The time maxBytes take at the port's rate, and one read wait for the quiet that ends them.
uint32_t LineTimeMs(unsigned maxBytes) {
    int baudRate = ModulePortBaudRate();
    if (baudRate <= 0)
        return READ_WAIT_MS;
    uint64_t ms = uint64_t{maxBytes} * BIT_TIMES_PER_BYTE * 1000u / static_cast<unsigned>(baudRate);
    return static_cast<uint32_t>(ms) + READ_WAIT_MS;
}

// What the dropped bytes show of the frames among them, far enough to tell whether a stream is
// still under way: a frame has begun and not ended, or the last one was a data frame.
struct FramesSeen {
    unsigned char previous;
    unsigned position;  // bytes of the current frame seen; 0: hunting for a Header
    unsigned length;    // its Length field, once read
    unsigned char packetId;
    bool streamOpen;
};

void HuntFrom(FramesSeen* seen, unsigned char byte) {
    seen->position = 0;
    seen->previous = byte;
}

void FollowByte(FramesSeen* seen, unsigned char byte) {
    if (seen->position == 0) {
        if (seen->previous == 0xEF && byte == 0x01)
            seen->position = 2;
        seen->previous = byte;
        return;
    }
    unsigned position = ++seen->position;
    // EF 01 among data is no Header: the Address must follow, and a Length that fits a frame.
    if (position <= 6 && byte != 0xFF)
        return HuntFrom(seen, byte);
    if (position == 7)
        seen->packetId = byte;
    else if (position == 8)
        seen->length = byte * 256u;
    else if (position == 9)
        seen->length += byte;
    if (position == 9 && seen->length + FRAME_HEADER_LENGTH > MAX_FRAME_LENGTH)
        return HuntFrom(seen, byte);
    if (position >= 9 && position >= seen->length + FRAME_HEADER_LENGTH) {
        seen->streamOpen = seen->packetId == PacketId::Data;
        HuntFrom(seen, 0);
    }
}

bool MoreToCome(const FramesSeen& seen) {
    return seen.position != 0 || seen.streamOpen;
}

}  // namespace

int DrainModulePortInput(unsigned maxBytes) {
    PurgePortQueues();
    unsigned generation = CurrentPortGeneration();
    // The line's pace is real time, whatever tick counter a test has injected; quiet passes are
    // also counted, since each lasts one read wait on any port, even one whose clock is not real.
    uint32_t start = PlatformTickCount();
    uint32_t limit = LineTimeMs(maxBytes);
    uint32_t quietMs = 0;
    FramesSeen seen = {};
    int dropped = 0;
    for (;;) {
        unsigned char byte = 0;
        int read = ReadPortByte(generation, &byte);
        if (read == PORT_DONE) {
            FollowByte(&seen, byte);
            ++dropped;
            if (static_cast<unsigned>(dropped) >= maxBytes)
                return dropped;
        } else if (read != PORT_NOTHING || !MoreToCome(seen)) {
            return dropped;
        } else if ((quietMs += READ_WAIT_MS) > limit) {
            return dropped;
        }
        if (ElapsedMs(start, PlatformTickCount()) > limit)
            return dropped;
    }
}
