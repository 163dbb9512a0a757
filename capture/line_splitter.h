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
#include <string>
#include <vector>

#include "capture/line_direction.h"

enum LinePieceKind {
    PIECE_FRAME,
    PIECE_REJECTED_FRAME,
    PIECE_DROPPED_BYTES,
    // Cut by the program, not by the splitter (DuplexSplitter::add): bytes sent at settings that
    // the other side's port did not run at, which it therefore did not hear,
    PIECE_UNHEARD,
    // and bytes that crossed the line but never reached the other side's program (its port was
    // closed, or the bytes it had not read yet passed what a port holds).
    PIECE_UNDELIVERED,
};

struct LinePiece {
    LinePieceKind kind = PIECE_FRAME;
    LineDirection direction = DIRECTION_UNKNOWN;  // set by DuplexSplitter
    std::vector<uint8_t> bytes;
    uint64_t timeUs = 0;  // when its last byte came, as fed
    std::string note;     // why an unheard or undelivered piece is one: "sent at 4000000 baud"
};

class LineSplitter {
  public:
    void feed(const uint8_t* bytes, size_t count, uint64_t timeUs);
    // The next piece once it is whole, in the order the bytes came.
    bool next(LinePiece* piece);
    // Lets the bytes already known to be no frame out as a piece now (the line fell silent).
    void releaseDropped();
    // The line has ended, or broke off (a new rate): what is left comes out as pieces, a frame
    // that never completed among the bytes that are no frame. Bytes fed later start afresh.
    void finish();
    // Bytes held for the frame being collected.
    size_t pendingBytes() const { return pending_.size(); }
    // When the oldest byte held back (for a frame still being collected, or a run not yet let
    // out) came, and when the newest came; UINT64_MAX and 0 when nothing is held.
    uint64_t heldSinceUs() const;
    uint64_t lastHeldUs() const;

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

// A side that sent part of a frame and then nothing for this long has broken the frame off.
const uint64_t BROKEN_OFF_US = 1000000;

// Both sides of one line, each cut by a splitter of its own, the pieces in the order their last
// bytes crossed: a piece of one side waits while the other side still holds a byte that came
// before it (a frame being collected could still turn out to be no frame, and then it came
// first). Before one side's bytes are taken, the run of dropped bytes that the other side left
// comes out, so that a frame that failed verification is not held back behind the answer to it;
// and a side that has held bytes without a new one for a while lets them out (releaseStale), so
// that a frame the host broke off does not hold back the module's answers for good.
class DuplexSplitter {
  public:
    void feed(LineDirection from, const uint8_t* bytes, size_t count, uint64_t timeUs);
    // A piece the program cut itself (unheard or undelivered bytes), after what that side held
    // before it, which comes out as pieces first: a frame interrupted by it is no frame.
    void add(LineDirection from, LinePiece piece);
    // The next piece, once no earlier one can still come out of the other side.
    bool next(LinePiece* piece);
    void releaseDropped();
    // What a side has held with no new byte since before quietSinceUs comes out now, a frame it
    // was collecting among the bytes that are no frame.
    void releaseStale(uint64_t quietSinceUs);
    // Both sides break off here (the line changes rate, or ends): what they held comes out.
    void finish();

  private:
    LineSplitter& side(LineDirection direction);
    void collect(LineDirection direction);
    LineSplitter fromHost_;
    LineSplitter fromModule_;
    std::deque<LinePiece> fromHostReady_;
    std::deque<LinePiece> fromModuleReady_;
};
