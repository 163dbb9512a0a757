#pragma once
// Finds the host's frames in the bytes that arrive, as the module does: the line splitter's
// frames, with what is no frame passed over. Like the host it hunts for the Header EF 01, cuts a
// frame at Length + 9 bytes and keeps it only when its checksum verifies; unlike the host it never
// commits to a false Header (see capture/line_splitter.h).
#include <cstddef>
#include <cstdint>

#include "capture/line_splitter.h"
#include "sim/frames/frame_bytes.h"

namespace sim {

class FrameHunter {
  public:
    void feed(const uint8_t* bytes, size_t count) { splitter_.feed(bytes, count, 0); }
    // Takes the next verified frame (exact bytes, Header to Checksum) once it is complete.
    bool next(Bytes* frame);
    // Bytes kept while a frame is incomplete; never more than one frame's worth of them.
    size_t pendingBytes() const { return splitter_.pendingBytes(); }

  private:
    ::LineSplitter splitter_;
};

}  // namespace sim
