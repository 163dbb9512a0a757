// How a byte stream is cut into pieces: each byte lands in exactly one piece, frames that verify
// come out whole, a frame with a bad checksum is named as one, and noise and broken-off frames are
// runs of bytes that are no frame; fed whole or byte by byte, the pieces are the same.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <tuple>
#include <string>

#include "capture/line_splitter.h"
#include "link/frame_codec.h"
#include "tests/support/frame_of.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates the parts in order into one byte stream.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A minimal command frame and a minimal ack used to build every case below.
const Bytes kCapture = FrameOf(PacketId::Command, {0x01});
const Bytes kAck = FrameOf(PacketId::Ack, {0x00});
// Flipping the lowest bit of the last byte changes only the checksum, so the frame keeps its
// Length and its place in the stream but no longer verifies.
const Bytes kBadAck = [] {
    Bytes frame = FrameOf(PacketId::Ack, {0x00});
    frame.back() ^= 1;
    return frame;
}();

// What a splitter piece is compared on; its time is left out so that feeds of different sizes give
// equal pieces.
struct Piece {
    LinePieceKind kind;
    Bytes bytes;
    bool operator==(const Piece& other) const { return kind == other.kind && bytes == other.bytes; }
};

// Lets gtest print pieces in a failed comparison; the name is looked up by the kind's value.
std::ostream& operator<<(std::ostream& out, const Piece& piece) {
    const char* kinds[] = {"frame", "rejected", "dropped"};
    out << kinds[piece.kind] << "[";
    for (uint8_t byte : piece.bytes)
        out << ' ' << std::hex << int(byte);
    return out << " ]";
}

// Feeds the input step bytes at a time, draining after each feed, and uses the offset as the time;
// with 13 bytes and a step of 5, feeds cover 0-4, 5-9 and 10-12. finish() then releases whatever
// is still held.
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
    // Ends in 0xEF, the first header byte, which must still be dropped once the frame that follows
    // shows it starts nothing.
    const Bytes noise = {0x00, 0x12, 0xEF};
    // The first ten bytes of kCapture: a header and Length with the rest missing.
    const Bytes brokenOff(kCapture.begin(), kCapture.begin() + 10);
    // A real header and address with a Length of 0x0001.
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
    // Each case is fed whole, byte by byte and five at a time; the pieces must be the same for all
    // three.
    for (const Case& c : cases) {
        for (size_t step : {c.input.size(), size_t{1}, size_t{5}})
            EXPECT_EQ(Split(c.input, step), c.pieces) << c.name << ", fed " << step << " at a time";
    }
}

TEST(LineSplitter, APieceCarriesTheTimeOfItsLastByte) {
    LineSplitter splitter;
    Bytes noisy = Join({{0x00}, kAck});
    // The noise byte and the first four bytes of the ack arrive at 100, the rest of the ack at
    // 200.
    splitter.feed(noisy.data(), 5, 100);
    splitter.feed(noisy.data() + 5, noisy.size() - 5, 200);
    LinePiece piece;
    ASSERT_TRUE(splitter.next(&piece));
    EXPECT_EQ(piece.kind, PIECE_DROPPED_BYTES);
    // The noise byte's last byte came at 100, so its piece carries 100 even though it is released
    // only once the frame is found.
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

using Order = std::vector<std::tuple<LineDirection, LinePieceKind, uint64_t>>;

// Takes every piece now ready, with its side, kind and time.
Order Drain(DuplexSplitter& line) {
    Order order;
    LinePiece piece;
    while (line.next(&piece))
        order.push_back({piece.direction, piece.kind, piece.timeUs});
    return order;
}

TEST(DuplexSplitter, PiecesComeOutInTheOrderTheirLastBytesCrossed) {
    const Bytes half(kCapture.begin(), kCapture.begin() + 6);
    struct Case {
        const char* name;
        // Host bytes at 100, the module's reply at 200, then what happens at 300.
        Bytes hostFirst;
        std::function<void(DuplexSplitter&)> then;
        Order order;
    } cases[] = {
        {"the host's half frame, broken off by its silence",
         half,
         [](DuplexSplitter& line) { line.releaseStale(300); },
         {{HOST_TO_MODULE, PIECE_DROPPED_BYTES, 100}, {MODULE_TO_HOST, PIECE_FRAME, 200}}},
        {"the host's half frame, completed after the reply",
         half,
         [&](DuplexSplitter& line) {
             // Completes the host frame at 300, after the reply at 200, so the reply comes out
             // first.
             line.feed(HOST_TO_MODULE, kCapture.data() + 6, kCapture.size() - 6, 300);
         },
         {{MODULE_TO_HOST, PIECE_FRAME, 200}, {HOST_TO_MODULE, PIECE_FRAME, 300}}},
        {"the host's half frame, cut by a new rate",
         half,
         [](DuplexSplitter& line) { line.finish(); },
         {{HOST_TO_MODULE, PIECE_DROPPED_BYTES, 100}, {MODULE_TO_HOST, PIECE_FRAME, 200}}},
        {"a whole frame first",
         kCapture,
         [](DuplexSplitter&) {},
         {{HOST_TO_MODULE, PIECE_FRAME, 100}, {MODULE_TO_HOST, PIECE_FRAME, 200}}},
    };
    for (const Case& c : cases) {
        DuplexSplitter line;
        line.feed(HOST_TO_MODULE, c.hostFirst.data(), c.hostFirst.size(), 100);
        line.feed(MODULE_TO_HOST, kAck.data(), kAck.size(), 200);
        // What is ready before the case's action; in the first three cases the held host half
        // frame also holds back the module's reply.
        Order early = Drain(line);
        c.then(line);
        Order all = early;
        Order later = Drain(line);
        all.insert(all.end(), later.begin(), later.end());
        // finish() releases anything still held, so all pieces are counted whatever the case's
        // action was.
        line.finish();
        Order last = Drain(line);
        all.insert(all.end(), last.begin(), last.end());
        EXPECT_EQ(all, c.order) << c.name;
        // Times must never go backwards across the merged output.
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_LE(std::get<2>(all[i - 1]), std::get<2>(all[i])) << c.name;
    }
}

TEST(DuplexSplitter, ASideQuietForLessThanTheLimitKeepsItsFrame) {
    const Bytes half(kCapture.begin(), kCapture.begin() + 6);
    DuplexSplitter line;
    line.feed(HOST_TO_MODULE, half.data(), half.size(), 100);
    // The half frame arrived at 100 itself, so releasing what is stale at 100 must keep it.
    line.releaseStale(100);  // nothing held from before 100
    line.feed(HOST_TO_MODULE, kCapture.data() + 6, kCapture.size() - 6, 150);
    // Completed at 150, the frame comes out whole, with the time of its last byte.
    EXPECT_EQ(Drain(line), (Order{{HOST_TO_MODULE, PIECE_FRAME, 150}}));
}

TEST(DuplexSplitter, APieceAddedByTheProgramBreaksOffTheFrameBeforeIt) {
    // The module's bytes past what the host's port holds: the frame they interrupt is no frame
    // for the host, and the next one is whole again.
    const Bytes half(kAck.begin(), kAck.begin() + 5);
    DuplexSplitter line;
    line.feed(MODULE_TO_HOST, half.data(), half.size(), 100);
    LinePiece lost;
    // The added piece stands for the lost tail of the ack and breaks off the half frame fed at
    // 100, which comes out as dropped bytes.
    lost.kind = PIECE_UNDELIVERED;
    lost.bytes = Bytes(kAck.begin() + 5, kAck.end());
    lost.timeUs = 200;
    line.add(MODULE_TO_HOST, lost);
    line.feed(MODULE_TO_HOST, kAck.data(), kAck.size(), 300);
    EXPECT_EQ(Drain(line), (Order{{MODULE_TO_HOST, PIECE_DROPPED_BYTES, 100},
                                  {MODULE_TO_HOST, PIECE_UNDELIVERED, 200},
                                  {MODULE_TO_HOST, PIECE_FRAME, 300}}));
}

}  // namespace
