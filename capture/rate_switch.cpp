/*
 * Follows a baud-rate switch through the pieces crossing the line, in order: a host command asking
 * for a rate is remembered, and the module's next acknowledgement with first content byte 0 makes
 * that rate current.
 */
#include "capture/rate_switch.h"

#include "commands/command_set.h"
#include "link/frame_codec.h"

int RequestedBaudRate(const uint8_t* frame, size_t length) {
    if (length < FRAME_HEADER_LENGTH + 1 + 2 || frame[6] != PacketId::Command)
        return 0;
    const uint8_t* contents = frame + FRAME_HEADER_LENGTH;
    const CommandRow* command = FindCommand(contents[0]);
    // Header, address, packet id, Length, the Contents, the Checksum.
    if (!command ||
        length != FRAME_HEADER_LENGTH + static_cast<size_t>(ContentsLength(*command)) + 2)
        return 0;
    return BaudRateSet(*command, contents);
}

int RateSwitchWatch::piece(const LinePiece& piece) {
    if (piece.kind != PIECE_FRAME || piece.bytes.size() < FRAME_HEADER_LENGTH + 1)
        return 0;
    if (piece.direction == HOST_TO_MODULE) {
        int rate = RequestedBaudRate(piece.bytes.data(), piece.bytes.size());
        // Any other host command resets asked_ to 0, so an acknowledgement counts only right after
        // the rate request.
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
