/*
 * Exercises the bulk transfers over a pseudo-terminal, with a ScriptedPeer playing the module from
 * a list of canned replies and handing back, through Frames, the frames the code wrote. The
 * helpers below build those replies: frames of a given packet id, byte patterns that differ at
 * every offset, and a whole upload answer cut into chunks. WriteFeatures is checked for how it
 * cuts data and for refusing before it sends. ReadFeatures and ReadImage are checked for each way
 * a stream ends, for their limits, and for what they leave in the caller's buffer, RawImage and
 * imagePixelCount. fake_ticks sets how far the clock moves at each reading, so limits pass without
 * real waiting.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "commands/bulk_transfers.h"
#include "tests/support/fake_ticks.h"
#include "tests/support/port_fixture.h"
#include "tests/support/scripted_peer.h"

namespace {

using BulkTransfers = PortOnPseudoTerminal;

Bytes Ack(const Bytes& contents) {
    return FrameOf(PacketId::Ack, contents);
}
Bytes Data(const Bytes& contents) {
    return FrameOf(PacketId::Data, contents);
}
Bytes End(const Bytes& contents) {
    return FrameOf(PacketId::EndData, contents);
}

// Byte i is (i * 7 + seed) & 0xFF; with seed 3 that gives 3, 10, 17, ..., so two slices from
// different offsets never look alike and a misplaced chunk fails the comparison.
Bytes Pattern(size_t count, unsigned seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + seed) & 0xFF);
    return bytes;
}

// Copies count bytes starting at from; the caller keeps from + count within the size, since
// nothing here checks it.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(from + count));
}

// The module's answer to an upload: the Ack, then the stream cut into frames of chunk bytes.
Bytes Stream(const Bytes& data, size_t chunk, bool withEnd = true) {
    // For 512 bytes in chunks of 128 this yields the Ack, three Data frames and one End frame.
    // With withEnd false the last chunk is a Data frame too, so the stream never ends.
    Bytes out = Ack({0x00});
    for (size_t at = 0; at < data.size(); at += chunk) {
        // The last chunk may be short: 129 bytes in chunks of 128 give 128, then 1.
        size_t n = std::min(chunk, data.size() - at);
        bool last = at + n >= data.size();
        out = Concat(out, last && withEnd ? End(Slice(data, at, n)) : Data(Slice(data, at, n)));
    }
    return out;
}

TEST_F(BulkTransfers, WriteFeaturesCutsDataIntoChunkSizedFramesAfterTheAck) {
    Bytes data = Pattern(512, 3);
    ScriptedPeer peer(line, {Ack({0x00})});
    // WriteFeatures's first argument is the second byte of the command frame, after 0x09.
    EXPECT_EQ(WriteFeatures(1, data.data(), 512), 0);
    auto frames = peer.Frames(5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], FrameOf(PacketId::Command, {0x09, 0x01}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frames[1 + i], Data(Slice(data, 128 * i, 128)));
    EXPECT_EQ(frames[4], End(Slice(data, 384, 128)));
    // Bytes 7 and 8 are the length field: 0x0082 is 130, the 128 data bytes plus the two checksum
    // bytes.
    EXPECT_EQ(frames[4][7], 0x00);
    EXPECT_EQ(frames[4][8], 0x82);
}

TEST_F(BulkTransfers, WriteFeaturesCountsAtTheChunkBoundary) {
    struct {
        int count;
        std::vector<size_t> dataFrames;  // sizes of Data frames, then one End frame of the rest
        size_t endSize;
    } cases[] = {{128, {}, 128}, {129, {128}, 1}, {1, {}, 1}, {257, {128, 128}, 1}};
    for (const auto& c : cases) {
        Bytes data = Pattern(static_cast<size_t>(c.count), 9);
        ScriptedPeer peer(line, {Ack({0x00})});
        EXPECT_EQ(WriteFeatures(2, data.data(), c.count), 0) << c.count;
        auto frames = peer.Frames(c.dataFrames.size() + 2);
        ASSERT_EQ(frames.size(), c.dataFrames.size() + 2) << c.count;
        size_t at = 0;
        for (size_t i = 0; i < c.dataFrames.size(); ++i) {
            EXPECT_EQ(frames[1 + i], Data(Slice(data, at, c.dataFrames[i]))) << c.count;
            at += c.dataFrames[i];
        }
        EXPECT_EQ(frames.back(), End(Slice(data, at, c.endSize))) << c.count;
    }
}

TEST_F(BulkTransfers, WriteFeaturesRefusesBadArgumentsBeforeSending) {
    Bytes data = Pattern(16, 0);
    ScriptedPeer peer(line, {Ack({0x00})});
    // A count of 0 or less, buffer 0 or 4, or a null pointer is each refused, while buffers 1 and
    // 2 are accepted in the tests above.
    EXPECT_EQ(WriteFeatures(1, data.data(), 0), BadArgument);
    EXPECT_EQ(WriteFeatures(1, data.data(), -1), BadArgument);
    EXPECT_EQ(WriteFeatures(0, data.data(), 16), BadArgument);
    EXPECT_EQ(WriteFeatures(4, data.data(), 16), BadArgument);
    EXPECT_EQ(WriteFeatures(1, nullptr, 16), BadArgument);
    // None of the refusals wrote a frame, not even the command.
    EXPECT_TRUE(peer.Frames(1, 300).empty());
}

TEST_F(BulkTransfers, ARefusedOpeningSendsNoData) {
    Bytes data = Pattern(512, 0);
    ScriptedPeer peer(line, {Ack({0x01})});
    // The refusal code comes back as the result, and only the command frame went out, with no data
    // after it.
    EXPECT_EQ(WriteFeatures(1, data.data(), 512), 1);
    EXPECT_EQ(peer.Frames(2, 300).size(), 1u);
}

TEST_F(BulkTransfers, ReadFeaturesStoresTheWholeStream) {
    // The clock moves 1 ms at each reading, well inside any limit for four frames.
    fake_ticks::Scope ticks(0, 1);
    Bytes data = Pattern(512, 5);
    ScriptedPeer peer(line, {Stream(data, 128)});
    Bytes store(TEMPLATE_SIZE, 0);
    int length = -1;
    EXPECT_EQ(ReadFeatures(store.data(), &length), 0);
    EXPECT_EQ(length, 512);
    EXPECT_EQ(store, data);
    EXPECT_EQ(peer.Frames(1)[0], FrameOf(PacketId::Command, {0x08, 0x01}));
}

TEST_F(BulkTransfers, ReadFeaturesStreamOutcomes) {
    Bytes d = Pattern(128, 1);
    struct Case {
        const char* name;
        Bytes reply;
        CommandStatus status;
        int length;  // -1: left as it was
    } cases[] = {
        {"empty end frame", Concat(Ack({0x00}), End({})), NoReply, 0},
        {"ack with code 1 inside the stream",
         Concat(Concat(Concat(Ack({0x00}), Data(d)), Ack({0x01})), End(d)), NotAck, 257},
        {"refused opening", Ack({0x05}), 5, -1},
        {"stream stops before its end", Concat(Ack({0x00}), Data(d)), NoReply, -1},
        {"stream longer than a template", Stream(Pattern(640, 2), 128), NoReply, -1},
        {"bad checksum in the stream",
         Concat(Ack({0x00}),
                [&] {
                    Bytes bad = Data(d);
                    // Byte 20 lies inside the Data frame's contents, so only its checksum test can
                    // catch the change.
                    bad[20] ^= 1;
                    return bad;
                }()),
         NoReply, -1},
    };
    for (const Case& c : cases) {
        // At 50 times the real rate a 16-second wait for a frame that never comes lasts about a
        // third of a second.
        fake_ticks::Accelerated ticks(50);
        ScriptedPeer peer(line, {c.reply});
        // Exactly 512 bytes, so that AddressSanitizer sees any write past a template.
        std::vector<unsigned char> store(TEMPLATE_SIZE, 0xAA);
        int length = -1;
        // In the in-stream refusal case the length is 257, that is 128 + 1 + 128: the Ack's code
        // byte was counted as data. In the refused-opening, stopped, overlong and bad-checksum
        // cases the length stays -1.
        EXPECT_EQ(ReadFeatures(store.data(), &length), c.status) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

TEST_F(BulkTransfers, ReadFeaturesHasALimitOnTheWholeStream) {
    // Each frame comes well within its own limit, but the four together take longer than 16 s.
    Bytes data = Pattern(512, 4);
    for (uint32_t step : {10u, 30u}) {
        fake_ticks::Scope ticks(0, step);
        ScriptedPeer peer(line, {Stream(data, 128)});
        Bytes store(TEMPLATE_SIZE, 0);
        int length = -1;
        CommandStatus status = ReadFeatures(store.data(), &length);
        if (step == 10) {
            EXPECT_EQ(status, 0) << "a stream well within the limit failed";
            EXPECT_EQ(length, 512);
        } else {
            // A stream that outlasts its limit reports NoReply and leaves the length as it was,
            // although every frame did arrive.
            EXPECT_EQ(status, NoReply);
            EXPECT_EQ(length, -1);
        }
    }
}

TEST_F(BulkTransfers, ReadFeaturesRefusesMissingBuffers) {
    ScriptedPeer peer(line, {});
    int length = 0;
    unsigned char store[TEMPLATE_SIZE];
    // Neither null buffer gets a command sent.
    EXPECT_EQ(ReadFeatures(nullptr, &length), BadArgument);
    EXPECT_EQ(ReadFeatures(store, nullptr), BadArgument);
    EXPECT_TRUE(peer.Frames(1, 300).empty());
}

// The clock stands still in the image tests that are not about limits: a millisecond for each
// reading of it would make a whole image slower than any line, past the stream's bound.
TEST_F(BulkTransfers, ReadImageExpandsFourBitPixelsAndCountsThem) {
    fake_ticks::Scope ticks(0, 0);
    Bytes packed = Pattern(PACKED_IMAGE_SIZE, 0);
    // 0x3C expands to the pixels 0x30 and 0xC0. The high half is kept where it is and the low half
    // is shifted up into the high half.
    packed[0] = 0x3C;
    ScriptedPeer peer(line, {Stream(packed, 128)});
    EXPECT_EQ(ReadImage(), 0);
    // Each packed byte holds two pixels, so the count is twice the packed size. The loop below
    // checks every pair.
    EXPECT_EQ(imagePixelCount.load(), 73728);
    EXPECT_EQ(RawImage[0], 0x30);
    EXPECT_EQ(RawImage[1], 0xC0);
    for (size_t i = 0; i < packed.size(); ++i) {
        ASSERT_EQ(RawImage[2 * i], packed[i] & 0xF0) << i;
        ASSERT_EQ(RawImage[2 * i + 1], (packed[i] & 0x0F) << 4) << i;
    }
    EXPECT_EQ(peer.Frames(1)[0], FrameOf(PacketId::Command, {0x0A}));
}

TEST_F(BulkTransfers, ReadImageThatStopsKeepsTheCountAndLeavesPackedBytes) {
    fake_ticks::Accelerated ticks(50);
    // 4242 is a marker, so the test can tell that a failed read left the count alone.
    imagePixelCount = 4242;
    ScriptedPeer peer(line, {Concat(Ack({0x00}), Data({0x3C, 0x5A}))});
    EXPECT_EQ(ReadImage(), NoReply);
    EXPECT_EQ(imagePixelCount.load(), 4242);
    // A stream that stops stays in RawImage just as its bytes came, unexpanded.
    EXPECT_EQ(RawImage[0], 0x3C);
    EXPECT_EQ(RawImage[1], 0x5A);
}

TEST_F(BulkTransfers, ReadImageWithARefusalInsideItsStreamStillExpands) {
    fake_ticks::Scope ticks(0, 1);
    ScriptedPeer peer(
        line, {Concat(Concat(Concat(Ack({0x00}), Data({0x3C})), Ack({0x01})), End({0x21}))});
    EXPECT_EQ(ReadImage(), NoReply);
    // The three bytes 0x3C, 0x01 and 0x21 became the six pixels checked below. Unlike
    // ReadFeatures, which reports NotAck, this reports NoReply.
    EXPECT_EQ(imagePixelCount.load(), 6);  // three bytes received, the Ack's code byte among them
    EXPECT_EQ(RawImage[0], 0x30);
    EXPECT_EQ(RawImage[1], 0xC0);
    EXPECT_EQ(RawImage[2], 0x00);
    EXPECT_EQ(RawImage[3], 0x10);
    EXPECT_EQ(RawImage[4], 0x20);
    EXPECT_EQ(RawImage[5], 0x10);
}

TEST_F(BulkTransfers, ReadImageEndsAStreamLongerThanItsBuffer) {
    // The clock stands still, so only the length of the stream can end it. Here that is
    // IMAGE_PIXELS + 128 bytes in chunks of 256.
    fake_ticks::Scope ticks(0, 0);
    imagePixelCount = 4242;
    ScriptedPeer peer(line, {Stream(Pattern(IMAGE_PIXELS + 128, 6), 256)});
    EXPECT_EQ(ReadImage(), NoReply);
    EXPECT_EQ(imagePixelCount.load(), 4242);
}

TEST_F(BulkTransfers, ReadImageRefusedLeavesTheImageAlone) {
    imagePixelCount = 4242;
    RawImage[0] = 0x77;
    ScriptedPeer peer(line, {Ack({0x01})});
    // A refused opening returns its code and touches neither the count nor RawImage.
    EXPECT_EQ(ReadImage(), 1);
    EXPECT_EQ(imagePixelCount.load(), 4242);
    EXPECT_EQ(RawImage[0], 0x77);
}

}  // namespace
