// The replay reads its capture as a stream: the memory it holds does not grow with the file. A
// binary of its own, because it counts every allocation of the process (the sanitizer's own
// bookkeeping keeps freed memory, so the resident size says nothing here).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "capture/pcapng_blocks.h"
#include "sim/capture_replay.h"
#include "tests/sim/host_peer.h"

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

}  // namespace

// Each block carries its size in front, so that delete knows what it frees.
void* operator new(size_t size) {
    void* block = std::malloc(size + 16);
    if (!block)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    size_t now = liveBytes += size;
    size_t peak = peakBytes;
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + 16;
}

void operator delete(void* pointer) noexcept {
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - 16;
    liveBytes -= *static_cast<size_t*>(block);
    std::free(block);
}

void operator delete(void* pointer, size_t) noexcept {
    operator delete(pointer);
}

namespace {

using host_peer::Bytes;
using host_peer::Frame;

TEST(CaptureReplayMemory, AFileOfAnySizeIsReadInLittleMemory) {
    char pattern[] = "/tmp/quorvel-replay-memory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/big.pcapng";
    const Bytes verify = {0x13, 0, 0, 0, 0};
    const Bytes ack = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A};
    const int exchanges = 100000;  // about 12 MiB
    {
        std::ofstream out(path, std::ios::binary);
        auto put = [&](const Bytes& block) {
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size()));
        };
        put(SectionHeaderBlock("test"));
        put(InterfaceDescriptionBlock({"COM3", "", 57600}));
        CaptureRecord host;
        host.direction = HOST_TO_MODULE;
        host.bytes = Frame(PacketId::Command, verify);
        CaptureRecord reply;
        reply.direction = MODULE_TO_HOST;
        reply.bytes = ack;
        for (int i = 0; i < exchanges; ++i) {
            host.timeUs = 1000000 + static_cast<uint64_t>(i) * 1000;
            reply.timeUs = host.timeUs + 1;
            put(EnhancedPacketBlock(host));
            put(EnhancedPacketBlock(reply));
        }
    }
    size_t fileBytes = std::filesystem::file_size(path);
    size_t before = liveBytes;
    peakBytes = before;
    {
        sim::CaptureReplay replay;
        std::string error;
        ASSERT_TRUE(replay.load(path, &error)) << error;
        EXPECT_EQ(replay.hostFrames(), static_cast<size_t>(exchanges));
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(replay.answer(Frame(PacketId::Command, verify), 0).matched);
    }
    size_t held = peakBytes - before;
    std::filesystem::remove_all(pattern);
    EXPECT_LT(held, size_t{1} << 20)
        << "the replay held " << held << " bytes of a " << fileBytes << "-byte capture";
}

}  // namespace
