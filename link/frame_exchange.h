#pragma once
// Moves single frames between the host and the module over ModulePort. Both calls report 1 for
// success and 0 for failure. The port carries one exchange at a time; callers keep their
// transactions apart.
#include <cstdint>

#include "link/frame_codec.h"

// Purges the port's input queue, then writes the frame of body (Length + 1 bytes read) one byte per
// system call. 1 when every byte went out.
[[nodiscard]] int SendFrameBody(const FrameBody* body);

// Hunts for the next Header, reads exactly that frame and verifies it, within timeLimitMs: once for
// the hunt and once, afresh, for the rest of the frame. 1 with the frame's body in body (at least
// MAX_BODY_LENGTH bytes); on 0 the buffer's contents are undefined.
[[nodiscard]] int ReceiveFrameBody(FrameBody* body, uint32_t timeLimitMs);

// A receive that a port change or a close cut off leaves a note: the reply it waited for may still
// be coming. Returns how much longer that reply may be waited for (tick counter): no longer than
// its own limit allowed, nor than waitAfterCutMs after the cut; and clears the note. 0 when no
// receive was cut off since the last call, or that time has passed.
uint32_t TakeCutOffReplyTimeLeft(uint32_t waitAfterCutMs);

// Tools may watch every frame that went out whole and every reply frame that verified, as whole
// frames, on the thread that moved them. Nothing watches unless a tool asks; null stops it.
enum FrameDirection { FRAME_SENT, FRAME_RECEIVED };
using FrameWatcher = void (*)(FrameDirection direction, const unsigned char* frame, int length);
void WatchFrames(FrameWatcher watcher);

// Tools may also watch what a receive passes over or gives up on: the bytes dropped while hunting
// for a Header, a whole frame that failed verification (as read, at most MAX_FRAME_LENGTH bytes of
// it; count is how many came), and a receive that ran out of time with count bytes of a frame.
enum LinkEventKind { LINK_BYTES_DROPPED, LINK_FRAME_REJECTED, LINK_TIMED_OUT };
struct LinkEvent {
    LinkEventKind kind;
    const unsigned char* bytes;  // the dropped bytes or the rejected frame; null for a time-out
    int length;                  // how many of them bytes holds
    int count;                   // bytes that came in all
    uint32_t limitMs;            // the receive's limit
};
using LinkEventWatcher = void (*)(const LinkEvent& event);
void WatchLinkEvents(LinkEventWatcher watcher);
