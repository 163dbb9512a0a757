/*
 * next drains the splitter's pieces, discarding every piece that is not a frame, until it yields a
 * frame or runs out of complete pieces.
 */
#include "sim/frames/frame_hunter.h"

namespace sim {

bool FrameHunter::next(Bytes* frame) {
    LinePiece piece;
    while (splitter_.next(&piece)) {
        if (piece.kind == PIECE_FRAME) {
            *frame = std::move(piece.bytes);
            return true;
        }
    }
    return false;
}

}  // namespace sim
