#pragma once
// The tap's recorder: takes the wire's events on a thread of its own, cuts the line into frames
// and runs of bytes, and hands each piece to the live lines and the capture in the order the
// bytes crossed: a new setting of the line breaks off what either side was sending, and the
// pieces before it go on the interface of the old rate.
#include <atomic>
#include <cstdint>

#include "capture/capture_writer.h"
#include "capture/line_splitter.h"
#include "cli/tap/tap_events.h"
#include "cli/tap/tap_report.h"

class TapRecorder {
  public:
    // capture may be null.
    TapRecorder(TapEvents& events, TapReport& report, CaptureWriter* capture);

    // Records until stop is set and the events are all taken, then lets out what is left.
    void run(const std::atomic<bool>& stop);

  private:
    void take(TapEvent& event);
    void quiet(uint64_t nowUs);
    void silenceBefore(uint64_t timeUs);
    void takePieces();
    void takeLost();

    TapEvents& events_;
    TapReport& report_;
    CaptureWriter* capture_;
    DuplexSplitter line_;
    uint64_t lastByteUs_ = 0;
};
