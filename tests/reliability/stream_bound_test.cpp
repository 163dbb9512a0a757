// Streams from a module that never ends them, over the in-memory port whose clock moves as bytes
// cross the line: frames that carry no data, sent back to back for ever, and frames that trickle
// in one byte at a time, each byte well inside the frame's limit. Each transfer ends at its
// stream's bound with its failure status, and what the module still sends is drained.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "link/frame_codec.h"
#include "link/module_port.h"
#include "link/port_backend_memory.h"
#include "link/tick_counter.h"
#include "tests/support/port_fixture.h"

namespace {

enum : uint32_t { READ_WAIT_MS = 100 };

void Feed(const Bytes& bytes) {
    FeedMemoryPort(bytes.data(), bytes.size());
}

// The module's Ack to the upload, then frames that carry no data, back to back.
void EmptyFramesForEver(size_t frames) {
    Feed(FrameOf(PacketId::Ack, {0x00}));
    Bytes empty = FrameOf(PacketId::Data, {});
    for (size_t i = 0; i < frames; ++i)
        Feed(empty);
}

// The Ack, then data frames of one byte each whose bytes arrive one read wait apart: every frame
// takes 1.2 s, far inside its own 16 s.
void TricklingFrames(size_t frames) {
    Feed(FrameOf(PacketId::Ack, {0x00}));
    Bytes frame = FrameOf(PacketId::Data, {0x5A});
    for (size_t i = 0; i < frames; ++i) {
        for (unsigned char byte : frame) {
            FeedMemoryPortGap(1, MEMORY_PORT_SILENCE);
            Feed({byte});
        }
    }
}

// A whole image in the smallest frames a module sends.
void WholeImageInSmallFrames(size_t) {
    Feed(FrameOf(PacketId::Ack, {0x00}));
    for (size_t at = 0; at < PACKED_IMAGE_SIZE; at += SMALLEST_STREAM_CHUNK) {
        bool last = at + SMALLEST_STREAM_CHUNK >= PACKED_IMAGE_SIZE;
        Feed(
            FrameOf(last ? PacketId::EndData : PacketId::Data, Bytes(SMALLEST_STREAM_CHUNK, 0x37)));
    }
}

CommandStatus ReadTemplate() {
    static unsigned char store[TEMPLATE_SIZE];
    int length = -1;
    return ReadFeatures(store, &length);
}

struct Case {
    const char* name;
    std::function<CommandStatus()> transfer;
    int baudRate;
    uint32_t msPerByte;
    std::function<void(size_t)> module;
    size_t frames;
    CommandStatus status;
    uint32_t streamLimitMs;  // the bound on the stream, after the Ack
};

TEST(StreamBound, AStreamThatNeverEndsIsGivenUpAtItsBoundAndDrained) {
    const Case cases[] = {
        // 1 ms a byte is slower than either line: a stream of empty frames never ends.
        {"image, empty frames, 57,600 baud", ReadImage, 57600, 1, EmptyFramesForEver, 6000, NoReply,
         ImageStreamLimitMs(57600)},
        {"image, empty frames, 115,200 baud", ReadImage, 115200, 1, EmptyFramesForEver, 6000,
         NoReply, ImageStreamLimitMs(115200)},
        {"image, trickling frames", ReadImage, 57600, 0, TricklingFrames, 60, NoReply,
         ImageStreamLimitMs(57600)},
        {"template, empty frames", ReadTemplate, 57600, 1, EmptyFramesForEver, 1500, NoReply,
         REPLY_LIMIT_MS},
        {"template, trickling frames", ReadTemplate, 57600, 0, TricklingFrames, 30, NoReply,
         REPLY_LIMIT_MS},
        // At 9,600 baud a byte takes 1.15 ms: an image at the line's own pace is not cut short.
        {"image at the line's pace, 9,600 baud", ReadImage, 9600, 1, WholeImageInSmallFrames, 0, 0,
         ImageStreamLimitMs(9600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMemoryPort(0, c.msPerByte);
        SetTickSource(&MemoryPortTicks);
        ASSERT_EQ(OpenModulePort(3, c.baudRate), 1);
        StartMemoryPortReply();
        c.module(c.frames);
        if (c.status != 0) {
            // What is still on its way when the host gives up, and the reply to the next command.
            StartMemoryPortReply();
            for (int i = 0; i < 99; ++i)
                Feed(FrameOf(PacketId::Data, {}));
            Feed(FrameOf(PacketId::EndData, {}));
        }
        StartMemoryPortReply();
        Feed(FrameOf(PacketId::Ack, {0x00}));
        imagePixelCount = 4242;
        CommandStatus status = c.transfer();
        uint32_t took = MemoryPortTicks();
        // The rest of the stream was taken off the line: the next command gets its own reply.
        EXPECT_EQ(CaptureImage(), 0);
        CloseModulePort();
        SetTickSource(nullptr);

        EXPECT_EQ(status, c.status);
        if (c.status != 0) {
            // Past the bound at the first frame boundary after it; a trickling frame may take its
            // own limit twice over (the hunt and the rest). The drain of the 1,100 bytes that
            // follow, and the quiet read wait that ends it, come on top.
            EXPECT_GT(took, c.streamLimitMs);
            EXPECT_LE(took, c.streamLimitMs + 2 * REPLY_LIMIT_MS + 1100 + 4 * READ_WAIT_MS);
            EXPECT_EQ(imagePixelCount.load(), 4242);
        } else {
            EXPECT_EQ(imagePixelCount.load(), IMAGE_PIXELS);
            EXPECT_EQ(RawImage[0], 0x30);
            EXPECT_LT(took, c.streamLimitMs);
        }
    }
}

}  // namespace
