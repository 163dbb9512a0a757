// How a byte stream is cut into pieces: each byte lands in exactly one piece, frames that verify
// come out whole, a frame with a bad checksum is named as one, and noise and broken-off frames are
// runs of bytes that are no frame; fed whole or byte by byte, the pieces are the same.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "capture/line_splitter.h"
#include "link/frame_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t packetId, const Bytes& contents) {
    Bytes body = {packetId, static_cast<uint8_t>((contents.size() + 2) >> 8),
                  static_cast<uint8_t>(contents.size() + 2)};
    body.insert(body.end(), contents.begin(), contents.end());
    unsigned char frame[MAX_FRAME_LENGTH];
    int length = 0;
    EXPECT_EQ(BuildFrame(body.data(), static_cast<int>(body.size()) + 2, frame, &length), 1);
    return Bytes(frame, frame + length);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes kCapture = Frame(PacketId::Command, {0x01});
const Bytes kAck = Frame(PacketId::Ack, {0x00});
const Bytes kBadAck = [] {
    Bytes frame = Frame(PacketId::Ack, {0x00});
    frame.back() ^= 1;
    return frame;
}();

struct Piece {
    LinePieceKind kind;
    Bytes bytes;
    bool operator==(const Piece& other) const { return kind == other.kind && bytes == other.bytes; }
};

std::ostream& operator<<(std::ostream& out, const Piece& piece) {
    const char* kinds[] = {"frame", "rejected", "dropped"};
    out << kinds[piece.kind] << "[";
    for (uint8_t byte : piece.bytes)
        out << ' ' << std::hex << int(byte);
    return out << " ]";
}

std::vector<Piece> Split(const Bytes& input, size_t step) {
    LineSplitter splitter;
    std::vector<Piece> pieces;
    LinePiece piece;
    for (size_t at = 0; at < input.size(); at += step) {
        splitter.feed(input.data() + at, std::min(step, input.size() - at), at);
        while (splitter.next(&piece))
            pieces.push_back({piece.kind, piece.bytes});
    }
    splitter.finish();
    while (splitter.next(&piece))
        pieces.push_back({piece.kind, piece.bytes});
    return pieces;
}

TEST(LineSplitter, EveryByteLandsInOnePieceOfTheRightKind) {
    const Bytes noise = {0x00, 0x12, 0xEF};
    const Bytes brokenOff(kCapture.begin(), kCapture.begin() + 10);
    const Bytes impossible = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01};
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Piece> pieces;
    } cases[] = {
        {"frames back to back",
         Join({kCapture, kAck}),
         {{PIECE_FRAME, kCapture}, {PIECE_FRAME, kAck}}},
        {"noise before a frame",
         Join({noise, kAck}),
         {{PIECE_DROPPED_BYTES, noise}, {PIECE_FRAME, kAck}}},
        {"a bad checksum",
         Join({kBadAck, kAck}),
         {{PIECE_REJECTED_FRAME, kBadAck}, {PIECE_FRAME, kAck}}},
        {"noise, then a bad checksum",
         Join({noise, kBadAck, kAck}),
         {{PIECE_DROPPED_BYTES, noise}, {PIECE_REJECTED_FRAME, kBadAck}, {PIECE_FRAME, kAck}}},
        {"a frame broken off by the next",
         Join({brokenOff, kAck}),
         {{PIECE_DROPPED_BYTES, brokenOff}, {PIECE_FRAME, kAck}}},
        {"a Length no frame has",
         Join({impossible, kAck}),
         {{PIECE_DROPPED_BYTES, impossible}, {PIECE_FRAME, kAck}}},
        {"a frame that never completes",
         Join({kAck, brokenOff}),
         {{PIECE_FRAME, kAck}, {PIECE_DROPPED_BYTES, brokenOff}}},
        {"a bad checksum at the end", kBadAck, {{PIECE_REJECTED_FRAME, kBadAck}}},
    };
    for (const Case& c : cases) {
        for (size_t step : {c.input.size(), size_t{1}, size_t{5}})
            EXPECT_EQ(Split(c.input, step), c.pieces) << c.name << ", fed " << step << " at a time";
    }
}

TEST(LineSplitter, APieceCarriesTheTimeOfItsLastByte) {
    LineSplitter splitter;
    Bytes noisy = Join({{0x00}, kAck});
    splitter.feed(noisy.data(), 5, 100);
    splitter.feed(noisy.data() + 5, noisy.size() - 5, 200);
    LinePiece piece;
    ASSERT_TRUE(splitter.next(&piece));
    EXPECT_EQ(piece.kind, PIECE_DROPPED_BYTES);
    EXPECT_EQ(piece.timeUs, 100u);
    ASSERT_TRUE(splitter.next(&piece));
    EXPECT_EQ(piece.kind, PIECE_FRAME);
    EXPECT_EQ(piece.timeUs, 200u);
}

TEST(DuplexSplitter, ARejectedReplyComesOutBeforeTheHostsNextFrame) {
    // The module's bad frame is only known to be one when nothing follows it; the host's retry
    // lets it out first, so the pieces keep the order of the line.
    DuplexSplitter line;
    line.feed(HOST_TO_MODULE, kCapture.data(), kCapture.size(), 1);
    line.feed(MODULE_TO_HOST, kBadAck.data(), kBadAck.size(), 2);
    line.feed(HOST_TO_MODULE, kCapture.data(), kCapture.size(), 3);
    std::vector<std::pair<LineDirection, LinePieceKind>> order;
    LinePiece piece;
    while (line.next(&piece))
        order.push_back({piece.direction, piece.kind});
    EXPECT_EQ(order, (std::vector<std::pair<LineDirection, LinePieceKind>>{
                         {HOST_TO_MODULE, PIECE_FRAME},
                         {MODULE_TO_HOST, PIECE_REJECTED_FRAME},
                         {HOST_TO_MODULE, PIECE_FRAME}}));
}

}  // namespace
