// Draining the line over the in-memory port, whose passes that find nothing each last one read
// wait: what is dropped and where the drain stops.
#include <gtest/gtest.h>

#include <vector>

#include "link/frame_codec.h"
#include "link/line_drain.h"
#include "link/module_port.h"
#include "link/port_backend_memory.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Frame(unsigned char packetId, size_t contents) {
    Bytes body(contents + 3, 0x5A);
    PutBodyHeader(body.data(), packetId, static_cast<int>(contents));
    unsigned char frame[MAX_FRAME_LENGTH];
    int length = 0;
    if (!BuildFrame(body.data(), static_cast<int>(body.size()) + 2, frame, &length))
        return {};
    return Bytes(frame, frame + length);
}

// A piece of what arrives: bytes, or that many read waits of silence.
struct Piece {
    Bytes bytes;
    unsigned silence = 0;
};

struct Case {
    const char* name;
    std::vector<Piece> arriving;
    unsigned maxBytes;
    size_t dropped;
};

TEST(LineDrain, DropsWhatIsStillArrivingAndStopsAtTheQuietThatEndsIt) {
    const Bytes data = Frame(PacketId::Data, 128);
    const Bytes end = Frame(PacketId::EndData, 128);
    const Bytes ack = Frame(PacketId::Ack, 1);
    const Bytes half(end.begin(), end.begin() + 60);
    const Bytes rest(end.begin() + 60, end.end());
    // EF 01 among data bytes, not followed by the Address.
    const Bytes noise = {0x12, 0xEF, 0x01, 0x34, 0x00, 0x40, 0x07};
    const Case cases[] = {
        // The bound of a login's drain at 57,600 baud, an image's time: 9.6 s, many read waits.
        {"a stream whose sender pauses between data frames",
         {{data}, {{}, 5}, {data}, {end}, {{}, 1}, {ack}},
         49886,
         2 * data.size() + end.size()},
        {"a pause in the middle of the end frame",
         {{half}, {{}, 5}, {rest}, {{}, 1}, {ack}},
         49886,
         end.size()},
        {"a reply after the quiet that follows an end frame",
         {{end}, {{}, 1}, {ack}},
         1038,
         end.size()},
        {"noise that holds EF 01", {{noise}, {{}, 1}, {ack}}, 1038, noise.size()},
        {"more than the bound", {{Bytes(5000, 0x33)}}, 1000, 1000},
        // A template's bound at 57,600 baud: 1,038 bytes' time and a read wait, 298 ms.
        {"a stream that stops for good after a data frame",
         {{data}, {{}, 50}, {ack}},
         1038,
         data.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMemoryPort(0, 0);
        ASSERT_EQ(OpenModulePort(3, 57600), 1);
        StartMemoryPortReply();  // arrives at the drain's purge
        for (const Piece& piece : c.arriving) {
            if (piece.silence)
                FeedMemoryPortGap(piece.silence, MEMORY_PORT_SILENCE);
            else
                FeedMemoryPort(piece.bytes.data(), piece.bytes.size());
        }
        EXPECT_EQ(DrainModulePortInput(c.maxBytes), static_cast<int>(c.dropped));
        EXPECT_EQ(MemoryPortBytesRead(), c.dropped);
        EXPECT_LT(MemoryPortReads(), c.dropped + 10) << "the drain went on reading a quiet line";
        CloseModulePort();
    }
}

}  // namespace
