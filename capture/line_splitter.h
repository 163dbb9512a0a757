#pragma once
// Cuts what one side of the line sends into pieces, as it arrives: frames that verify, frames
// that do not (cut at Length + 9 bytes like the host cuts them, but with a bad checksum), and
// runs of bytes that are no frame. Like the host it hunts for the Header EF 01; unlike the host it
// never commits to a false Header: an impossible Length (below 2, or a frame over 350 bytes) or a
// failed checksum drops just the EF and the hunt goes on from the next byte, and a verified frame
// that arrives while a false Header still waits for its announced bytes wins over it. Bytes that a
// failed frame spans are called that frame when no verified frame was found among them.
//
// Each piece carries the time of its last byte. Nothing but the one frame being collected and
// the run being dropped is kept.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "capture/line_direction.h"

enum LinePieceKind { PIECE_FRAME, PIECE_REJECTED_FRAME, PIECE_DROPPED_BYTES };

struct LinePiece {
    LinePieceKind kind = PIECE_FRAME;
    LineDirection direction = DIRECTION_UNKNOWN;  // set by DuplexSplitter
    std::vector<uint8_t> bytes;
    uint64_t timeUs = 0;  // when its last byte came, as fed
};

class LineSplitter {
  public:
    void feed(const uint8_t* bytes, size_t count, uint64_t timeUs);
    // The next piece once it is whole, in the order the bytes came.
    bool next(LinePiece* piece);
    // Lets the bytes already known to be no frame out as a piece now (the line fell silent).
    void releaseDropped();
    // The line has ended: what is left comes out as pieces, a frame that never completed among
    // the bytes that are no frame.
    void finish();
    // Bytes held for the frame being collected.
    size_t pendingBytes() const { return pending_.size(); }

  private:
    struct Span {
        uint64_t start;
        uint64_t end;
    };
    struct Arrival {
        uint64_t end;  // stream offset one past the last byte of a feed
        uint64_t timeUs;
    };
    void advance();
    void drop(size_t count);
    void emitDropped();
    void emit(LinePieceKind kind, std::vector<uint8_t> bytes, uint64_t start);
    uint64_t timeOf(uint64_t offset) const;
    void forgetArrivals();

    std::vector<uint8_t> pending_;  // from stream offset consumed_
    uint64_t consumed_ = 0;
    std::vector<uint8_t> dropped_;  // the run that ends at consumed_
    std::vector<Span> failed_;      // frames that failed verification, within or after the run
    std::deque<Arrival> arrivals_;
    std::deque<LinePiece> ready_;
};

// Both sides of one line, each cut by a splitter of its own, the pieces in the order they
// happened: before one side's bytes are taken, the run of dropped bytes that the other side left
// comes out, so that a frame that failed verification is not held back behind the answer to it.
class DuplexSplitter {
  public:
    void feed(LineDirection from, const uint8_t* bytes, size_t count, uint64_t timeUs);
    bool next(LinePiece* piece);
    void releaseDropped();
    void finish();

  private:
    void collect(LineSplitter& side, LineDirection direction);
    LineSplitter fromHost_;
    LineSplitter fromModule_;
    std::deque<LinePiece> ready_;
};
