#pragma once
// What the tap's wire hands to its recorder, in the order it happened: bytes that crossed, bytes
// the other side did not hear or never got, a new setting of the line, a host that opened or
// closed its port. The wire never waits on the recorder: the queue takes every event up to a bound
// of bytes, and past it counts what it could not keep, which the recorder then says.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "capture/line_direction.h"

enum TapEventKind {
    TAP_BYTES,        // bytes that crossed to the other side
    TAP_UNHEARD,      // the host's bytes, sent at settings the module's port cannot take
    TAP_UNDELIVERED,  // the module's bytes that the host never got
    TAP_SETTINGS,     // the host set its side anew: followed, or refused
    TAP_HOST_OPENED,  // a host program opened the port that no program held
    TAP_HOST_CLOSED,  // the host closed its port; count: the module's bytes it had not read
};

struct TapEvent {
    TapEventKind kind = TAP_BYTES;
    LineDirection from = DIRECTION_UNKNOWN;
    uint64_t timeUs = 0;
    std::vector<uint8_t> bytes;
    std::string note;  // why bytes were unheard or undelivered; the settings in words
    int baudRate = 0;  // TAP_SETTINGS
    bool followed = false;
    size_t count = 0;  // TAP_HOST_CLOSED
};

class TapEvents {
  public:
    explicit TapEvents(size_t boundBytes) : bound_(boundBytes) {}

    // Never waits: an event past the bound is counted as lost instead.
    void push(TapEvent event);
    // The next event, waiting up to waitMs; false when none came.
    bool pop(TapEvent* event, int waitMs);
    // The bytes of events that could not be kept since the last call, and how many events.
    size_t takeLost(size_t* events);

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<TapEvent> queue_;
    size_t queuedBytes_ = 0;
    size_t bound_;
    size_t lostBytes_ = 0;
    size_t lostEvents_ = 0;
};
