#pragma once
// The rate of one line that the listener hears, found from what decodes on it. A listener cannot
// ask a side for its rate; bytes heard at another rate than the one sent at come out as other
// bytes, and no frame among them verifies. So a rate is settled once a frame verifies at it; with
// auto, a line that gives only bytes that are no frame (HUNT_BYTES of them, or SETTLED_BYTES once
// it had settled) moves on to the next of the module's rates, round and round. A given rate is
// kept; both kinds follow a SetSystemParameter that the module acknowledged (switchTo). Bytes read
// before a change of rate were heard at the rate before it, and say nothing about the new one.
#include <cstdint>

#include "capture/line_splitter.h"

class LineRate {
  public:
    enum { HUNT_BYTES = 16, SETTLED_BYTES = 64 };

    // startRate: the rate at the start; hunting: auto.
    LineRate(int startRate, bool hunting);

    int rate() const { return rate_; }
    bool settled() const { return settled_; }

    // A piece cut from this line at rate(). True when the line should move on to another rate:
    // call next() for it.
    bool piece(const LinePiece& piece);
    // The rate to try next, from atUs on (after one that the port could not be set to, ask again).
    int next(uint64_t atUs);
    // Both sides switched to rate at atUs.
    void switchTo(int rate, uint64_t atUs);

  private:
    int rate_;
    bool hunting_;
    bool settled_ = false;
    int noFrameBytes_ = 0;  // since the last frame that verified, or the last change of rate
    uint64_t changedUs_ = 0;
};
