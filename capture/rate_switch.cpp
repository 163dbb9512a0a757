#include "capture/rate_switch.h"

#include "link/frame_codec.h"

namespace {

enum : uint8_t { SET_SYSTEM_PARAMETER = 0x0E, BAUD_PARAMETER = 4 };
enum { RATE_STEP = 9600 };

}  // namespace

int RequestedBaudRate(const uint8_t* frame, size_t length) {
    // Header, address, packet id, Length 00 05, then the code, the parameter and the value.
    if (length != FRAME_HEADER_LENGTH + 3 + 2 || frame[6] != PacketId::Command)
        return 0;
    const uint8_t* contents = frame + FRAME_HEADER_LENGTH;
    if (contents[0] != SET_SYSTEM_PARAMETER || contents[1] != BAUD_PARAMETER || contents[2] == 0)
        return 0;
    return contents[2] * RATE_STEP;
}

int RateSwitchWatch::piece(const LinePiece& piece) {
    if (piece.kind != PIECE_FRAME || piece.bytes.size() < FRAME_HEADER_LENGTH + 1)
        return 0;
    if (piece.direction == HOST_TO_MODULE) {
        int rate = RequestedBaudRate(piece.bytes.data(), piece.bytes.size());
        if (rate > 0 || piece.bytes[6] == PacketId::Command)
            asked_ = rate;
        return 0;
    }
    if (piece.bytes[6] != PacketId::Ack || asked_ == 0)
        return 0;
    int rate = asked_;
    asked_ = 0;
    return piece.bytes[FRAME_HEADER_LENGTH] == 0 ? rate : 0;
}
