#pragma once
// The record of the verified frames the module received, exact bytes, in order: the most recent
// ones in a ring of bounded size, and a count of all, so that a module that runs for days keeps
// its memory. Optionally every frame is also appended to a file, one line of uppercase hex bytes
// per frame, flushed at once.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sim/frames/frame_bytes.h"

namespace sim {

class FrameRecord {
  public:
    // How many recent frames the ring keeps by default: far more than any one host session sends
    // between two looks at them, about 1.4 MiB at most (every frame of the largest size).
    static constexpr size_t kKeptFrames = 4096;

    explicit FrameRecord(size_t keptFrames = kKeptFrames) : keptFrames_(keptFrames) {}
    ~FrameRecord();
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;

    // Appends to this file from now on; false when it cannot be opened.
    bool appendTo(const std::string& path);
    void add(const Bytes& frame);
    // The most recent frames since the last clear, oldest first; at most keptFrames of them.
    std::vector<Bytes> frames() const { return std::vector<Bytes>(ring_.begin(), ring_.end()); }
    // Empties the ring; the count of all frames goes on.
    void clear() { ring_.clear(); }
    // Every frame received since the record was made, those that left the ring included.
    uint64_t received() const { return received_; }

  private:
    size_t keptFrames_;
    std::deque<Bytes> ring_;
    uint64_t received_ = 0;
    std::FILE* file_ = nullptr;
};

}  // namespace sim
