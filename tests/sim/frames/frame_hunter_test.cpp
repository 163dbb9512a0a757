// How the module finds the host's frames in what arrives: garbage, broken and oversize frames
// never yield a frame, and never hide the good frame that follows them.
#include <gtest/gtest.h>

#include "sim/frames/frame_hunter.h"
#include "tests/sim/host_peer.h"

namespace {

using host_peer::Bytes;
using host_peer::Frame;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds the input to a fresh hunter in pieces of `piece` bytes, or all at once when piece is 0,
// and collects every frame that comes out after each feed. Frames that are split across feeds must
// still come out whole. For example, 20 bytes with piece 5 are fed as four calls of 5 bytes, and
// std::min shortens the last piece when the size does not divide evenly.
std::vector<Bytes> Hunt(const Bytes& input, size_t piece = 0) {
    sim::FrameHunter hunter;
    std::vector<Bytes> frames;
    Bytes frame;
    // With an empty input, step is 0, but the loop never runs, so a zero step cannot loop forever.
    size_t step = piece ? piece : input.size();
    for (size_t at = 0; at < input.size(); at += step) {
        hunter.feed(input.data() + at, std::min(step, input.size() - at));
        // Draining with a loop matters because one feed can complete more than one frame, as when
        // piece is 0 and both frames arrive in a single call.
        while (hunter.next(&frame))
            frames.push_back(frame);
    }
    return frames;
}

// Two good command frames of different lengths; every case below expects exactly these two, in
// this order.
const Bytes kCapture = Frame(PacketId::Command, {0x01});
const Bytes kVerify = Frame(PacketId::Command, {0x13, 0, 0, 0, 0});

// Lengths are read from bytes 7 and 8, high byte first. In "Length 342", 01 56 is 342, which makes
// a frame of 351 bytes, one more than the largest frame of 350. "a broken-off frame" keeps only
// the first 11 bytes of kVerify, and "a bad checksum" replaces its last byte with 00.
TEST(FrameHunter, FindsFramesBehindGarbageAndBetweenEachOther) {
    struct Case {
        const char* name;
        Bytes input;
    } cases[] = {
        {"clean", Join({kCapture, kVerify})},
        {"noise first", Join({{0x00, 0x12, 0xEF, 0xEF}, kCapture, {0x01, 0xEF}, kVerify})},
        {"Length 0",
         Join({{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}, kCapture, kVerify})},
        {"Length 1",
         Join({{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00}, kCapture, kVerify})},
        {"Length 65535",
         Join({{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF}, kCapture, kVerify})},
        {"Length 342",
         Join({{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x56}, kCapture, kVerify})},
        {"a broken-off frame",
         Join({Bytes(kVerify.begin(), kVerify.begin() + 11), kCapture, kVerify})},
        {"a bad checksum",
         Join({Join({Bytes(kVerify.begin(), kVerify.end() - 1), {0x00}}), kCapture, kVerify})},
    };
    for (const Case& c : cases) {
        // Each case is fed whole, byte by byte, and in 5-byte pieces, so false headers and broken
        // frames also straddle feed boundaries.
        for (size_t piece : {0u, 1u, 5u}) {
            EXPECT_EQ(Hunt(c.input, piece), (std::vector<Bytes>{kCapture, kVerify}))
                << c.name << ", pieces of " << piece;
        }
    }
}

TEST(FrameHunter, GarbageAloneYieldsNothingAndKeepsLittle) {
    Bytes garbage(5000);
    // A fixed seed in a linear congruential step makes the same garbage on every run, and each
    // byte takes bits 16 to 23 of the state.
    uint32_t state = 12345;
    for (uint8_t& byte : garbage) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    // Headers with every Length, none of them followed by a frame that verifies.
    for (size_t at = 0; at + 9 < garbage.size(); at += 97) {
        // Every 97 bytes gets an EF 01 start, so the garbage holds many false headers with
        // whatever Length the random bytes give. The loop bound keeps all nine header bytes inside
        // the buffer.
        garbage[at] = 0xEF;
        garbage[at + 1] = 0x01;
    }
    sim::FrameHunter hunter;
    Bytes frame;
    for (size_t at = 0; at < garbage.size(); at += 7) {
        hunter.feed(garbage.data() + at, std::min<size_t>(7, garbage.size() - at));
        EXPECT_FALSE(hunter.next(&frame)) << "at byte " << at;
        // 350 is the largest frame's size, so the hunter may not hold bytes for a false header's
        // Length past that.
        EXPECT_LE(hunter.pendingBytes(), 350u);
    }
    hunter.feed(kCapture.data(), kCapture.size());
    // The garbage may still hold a false Header waiting for its bytes; the good frame wins.
    ASSERT_TRUE(hunter.next(&frame));
    EXPECT_EQ(frame, kCapture);
}

TEST(FrameHunter, TheLargestFrameIsTakenWhole) {
    // 339 content bytes give a 350-byte frame. Feeding it in 13-byte pieces takes 27 feeds, and
    // every content byte is EF.
    Bytes largest = Frame(PacketId::Data, Bytes(339, 0xEF));
    ASSERT_EQ(largest.size(), 350u);
    EXPECT_EQ(Hunt(Join({largest, kCapture}), 13), (std::vector<Bytes>{largest, kCapture}));
}

}  // namespace
