// The listener's two judgements, each on pieces as the merge hands them over: the protocol's order
// for a command and an acknowledgement read the wrong way round, and a line's rate found from what
// decodes on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ports/module_rates.h"
#include "cli/sniff/exchange_order.h"
#include "cli/sniff/line_rate.h"

namespace {

enum : uint64_t { WINDOW_US = 30000 };

// A piece named by a letter: C a command, A an acknowledgement, D a data frame from the module,
// N bytes from the module that are no frame.
LinePiece Piece(char kind, uint64_t timeUs) {
    LinePiece piece;
    piece.timeUs = timeUs;
    piece.direction = kind == 'C' ? HOST_TO_MODULE : MODULE_TO_HOST;
    piece.kind = kind == 'N' ? PIECE_DROPPED_BYTES : PIECE_FRAME;
    uint8_t packetId = kind == 'C' ? 0x01 : kind == 'A' ? 0x07 : 0x02;
    piece.bytes = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, packetId, 0x00, 0x03, 0x00, 0x00, 0x00};
    return piece;
}

// The pieces, given as "letter@milliseconds" in the merge's order, in the order they come out.
std::string Ordered(const std::vector<std::pair<char, uint64_t>>& pieces) {
    ExchangeOrder order(WINDOW_US);
    for (const auto& piece : pieces) {
        order.release(piece.second * 1000);
        order.piece(Piece(piece.first, piece.second * 1000));
    }
    order.finish();
    std::string letters;
    LinePiece piece;
    while (order.next(&piece)) {
        bool command = piece.direction == HOST_TO_MODULE;
        letters += command                     ? 'C'
                   : piece.kind != PIECE_FRAME ? 'N'
                   : piece.bytes[6] == 7       ? 'A'
                                               : 'D';
    }
    return letters;
}

TEST(ExchangeOrder, ACommandAndItsAcknowledgementReadTheWrongWayRoundArePutRight) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, uint64_t>> merged;
        const char* comesOut;
    } cases[] = {
        {"in order", {{'C', 0}, {'A', 5}, {'C', 10}, {'A', 15}}, "CACA"},
        {"an acknowledgement read before its command",
         {{'C', 0}, {'A', 5}, {'A', 20}, {'C', 21}},
         "CACA"},
        {"the next command read before the acknowledgement of the last",
         {{'C', 0}, {'C', 20}, {'A', 21}, {'A', 30}},
         "CACA"},
        {"a stream after its acknowledgement", {{'C', 0}, {'A', 1}, {'D', 2}, {'D', 3}}, "CADD"},
        // Farther apart than the window, the order read is the order shown: a host that did not
        // wait for the answer.
        {"a command that did not wait", {{'C', 0}, {'C', 100}, {'A', 200}, {'A', 210}}, "CCAA"},
        {"an acknowledgement that answers nothing", {{'A', 0}, {'C', 100}, {'A', 110}}, "ACA"},
        // An acknowledgement heard as bytes that are no frame still answers its command.
        {"an answer that did not decode", {{'C', 0}, {'N', 5}, {'C', 20}, {'A', 25}}, "CNCA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ordered(c.merged), c.comesOut) << c.name;
}

TEST(LineRate, AutoMovesOnFromARateWhereNoFrameDecodesAndAGivenRateStays) {
    LineRate hunting(57600, true);
    LineRate given(57600, false);
    LinePiece noise = Piece('N', 1000);
    noise.bytes.resize(LineRate::HUNT_BYTES - 1);
    EXPECT_FALSE(hunting.piece(noise));
    noise.bytes.resize(1);
    EXPECT_TRUE(hunting.piece(noise)) << "16 bytes that are no frame";
    EXPECT_EQ(hunting.next(2000), 115200);
    noise.bytes.resize(100);
    EXPECT_FALSE(given.piece(noise));
    EXPECT_EQ(given.rate(), 57600);

    // Bytes read before the change were heard at the rate before it.
    EXPECT_FALSE(hunting.piece(noise)) << "read at 1 ms, before the change at 2 ms";
    LinePiece frame = Piece('A', 3000);
    EXPECT_FALSE(hunting.piece(frame));
    EXPECT_TRUE(hunting.settled());
    // Once settled, a line takes more before it moves on: a frame lost to noise is no new rate.
    noise.timeUs = 4000;
    noise.bytes.resize(LineRate::SETTLED_BYTES - 1);
    EXPECT_FALSE(hunting.piece(noise));

    // Round and round the module's rates.
    LineRate last(ModuleBaudRates().back(), true);
    EXPECT_EQ(last.next(0), ModuleBaudRates().front());
    hunting.switchTo(9600, 5000);
    EXPECT_EQ(hunting.rate(), 9600);
    EXPECT_FALSE(hunting.settled());
}

}  // namespace
