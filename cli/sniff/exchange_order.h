#pragma once
// The listener reads its two ports on two threads and stamps each read as it returns, so two
// frames from the two sides that come closer together than a thread wakes up may be stamped the
// wrong way round. The protocol settles such a pair: the module answers each command with one
// acknowledgement, and a host waits for it before the next command. So an acknowledgement while no
// command waits for one is held, and a command while one still waits; when the frame that puts
// them in order (the command that the acknowledgement answers; the acknowledgement of the command
// before) comes within the window, it goes first. Anything else passes in the order it came.
#include <cstdint>
#include <deque>
#include <optional>

#include "capture/line_splitter.h"

class ExchangeOrder {
  public:
    explicit ExchangeOrder(uint64_t windowUs) : windowUs_(windowUs) {}

    // The next piece, in the order the pieces came from the merge.
    void piece(const LinePiece& piece);
    // The time is nowUs: a piece held for longer than the window goes on as it is.
    void release(uint64_t nowUs);
    // Lets a held piece go: the line has ended.
    void finish();
    // The next piece in the protocol's order.
    bool next(LinePiece* piece);

  private:
    void emit(const LinePiece& piece);

    uint64_t windowUs_;
    bool waiting_ = false;  // a command went out and the module has said nothing since
    std::optional<LinePiece> held_;
    std::deque<LinePiece> ready_;
};
