#include "cli/sniff/exchange_order.h"

#include "link/frame_codec.h"

namespace {

bool IsFrame(const LinePiece& piece, LineDirection from, uint8_t packetId) {
    return piece.kind == PIECE_FRAME && piece.direction == from &&
           piece.bytes.size() > FRAME_HEADER_LENGTH && piece.bytes[6] == packetId;
}

bool IsCommand(const LinePiece& piece) {
    return IsFrame(piece, HOST_TO_MODULE, PacketId::Command);
}

bool IsAck(const LinePiece& piece) {
    return IsFrame(piece, MODULE_TO_HOST, PacketId::Ack);
}

}  // namespace

void ExchangeOrder::piece(const LinePiece& piece) {
    if (held_) {
        // The acknowledgement held answers this command; the command held follows this
        // acknowledgement of the one before it.
        bool settles = IsAck(*held_) ? IsCommand(piece) : IsAck(piece);
        if (settles && piece.timeUs <= held_->timeUs + windowUs_) {
            emit(piece);
            emit(*held_);
            held_.reset();
            return;
        }
        emit(*held_);
        held_.reset();
    }
    if ((IsAck(piece) && !waiting_) || (IsCommand(piece) && waiting_))
        held_ = piece;
    else
        emit(piece);
}

void ExchangeOrder::release(uint64_t nowUs) {
    if (held_ && nowUs > held_->timeUs + windowUs_) {
        emit(*held_);
        held_.reset();
    }
}

void ExchangeOrder::finish() {
    if (held_) {
        emit(*held_);
        held_.reset();
    }
}

bool ExchangeOrder::next(LinePiece* piece) {
    if (ready_.empty())
        return false;
    *piece = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void ExchangeOrder::emit(const LinePiece& piece) {
    // Whatever the module says after a command answers it as far as the order goes, also an
    // acknowledgement heard as bytes that are no frame.
    if (IsCommand(piece))
        waiting_ = true;
    else if (piece.direction == MODULE_TO_HOST)
        waiting_ = false;
    ready_.push_back(piece);
}
