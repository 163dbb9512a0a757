#pragma once
// A rate switch as one who watches the line sees it: the host's SetSystemParameter of the baud
// rate (parameter 4, value N: N x 9,600 baud) and the module's acknowledgement with code 0, after
// which both sides run at the new rate. The tap between two devices and the listener follow it.
#include <cstddef>
#include <cstdint>

#include "capture/line_splitter.h"

class RateSwitchWatch {
  public:
    // A piece that crossed the line, in order; the rate both sides run at from now on, or 0 when
    // this piece changes nothing.
    int piece(const LinePiece& piece);

  private:
    int asked_ = 0;  // the rate of a SetSystemParameter still waiting for its answer
};

// The rate a SetSystemParameter command frame asks for; 0 for any other frame.
int RequestedBaudRate(const uint8_t* frame, size_t length);
