// The module model on its own: one host body in, the reply bodies out.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/frame_codec.h"
#include "sim/confirmation_codes.h"
#include "sim/fingers/finger_image.h"
#include "sim/fingers/templates.h"
#include "sim/module_model.h"

namespace {

using sim::Bytes;

// Builds an unchecked body: packet id, a big-endian Length two more than the contents' size, then
// the contents. For example, contents {0x01} give {id, 0x00, 0x03, 0x01}.
Bytes Body(uint8_t packetId, const Bytes& contents) {
    Bytes body = {packetId, static_cast<uint8_t>((contents.size() + 2) >> 8),
                  static_cast<uint8_t>((contents.size() + 2) & 0xFF)};
    body.resize(3 + contents.size());
    std::copy(contents.begin(), contents.end(), body.begin() + 3);
    return body;
}

// Drops the three head bytes; the body must hold at least three.
Bytes Contents(const Bytes& body) {
    return Bytes(body.begin() + 3, body.end());
}

// Each test gets its own fresh ModuleModel, so the password, library, buffers and sensor never
// carry over from one test to another.
class Model : public ::testing::Test {
  protected:
    // The reply bodies to one command.
    std::vector<Bytes> Run(const Bytes& contents) {
        return model.handle(Body(PacketId::Command, contents));
    }
    // The Ack's Contents for a command that is answered by one Ack.
    Bytes Ack(const Bytes& contents) {
        // Exactly one reply is expected. An empty result lets callers fail an expectation rather
        // than index a missing reply.
        std::vector<Bytes> replies = Run(contents);
        EXPECT_EQ(replies.size(), 1u);
        if (replies.empty())
            return {};
        EXPECT_EQ(replies[0][0], PacketId::Ack);
        return Contents(replies[0]);
    }
    uint8_t Code(const Bytes& contents) {
        Bytes ack = Ack(contents);
        // Without an Ack this gives 0xFF, so a comparison with the expected code fails instead of
        // reading past the end.
        return ack.empty() ? 0xFF : ack[0];
    }
    // Captures finger `finger` and extracts it into `buffer`.
    void Enroll(uint32_t finger, uint8_t buffer) {
        model.sensor().place(finger);
        // A fatal assertion inside this void helper returns only from the helper, and the calling
        // test then goes on.
        ASSERT_EQ(Code({0x01}), sim::kSuccess);
        ASSERT_EQ(Code({0x02, buffer}), sim::kSuccess);
    }
    int Score() {
        Bytes ack = Ack({0x03});
        EXPECT_EQ(ack.size(), 3u);
        // The Ack holds a code and then a big-endian 16-bit score; for example, 00 01 2C gives
        // 300. Any other size gives -1.
        return ack.size() == 3 ? ack[1] * 256 + ack[2] : -1;
    }
    // The data bytes of an upload, after checking its frames: an Ack with code 0, data frames of
    // `chunk` bytes, and one end frame.
    Bytes Upload(const Bytes& contents, size_t chunk) {
        std::vector<Bytes> replies = Run(contents);
        Bytes data;
        EXPECT_GE(replies.size(), 2u);
        if (replies.size() < 2)
            return data;
        // The first reply must be exactly an Ack with code 0. Middle frames must be Data of
        // exactly `chunk` bytes, and the last must be EndData of at most `chunk`.
        EXPECT_EQ(replies[0], Body(PacketId::Ack, {0x00}));
        for (size_t i = 1; i < replies.size(); ++i) {
            bool last = i + 1 == replies.size();
            EXPECT_EQ(replies[i][0], last ? PacketId::EndData : PacketId::Data) << "frame " << i;
            Bytes part = Contents(replies[i]);
            EXPECT_LE(part.size(), chunk);
            if (!last) {
                EXPECT_EQ(part.size(), chunk);
            }
            data.insert(data.end(), part.begin(), part.end());
        }
        return data;
    }
    void Download(uint8_t buffer, const Bytes& data, size_t chunk) {
        ASSERT_EQ(Code({0x09, buffer}), sim::kSuccess);
        for (size_t at = 0; at < data.size(); at += chunk) {
            size_t count = std::min(chunk, data.size() - at);
            // Only the final piece goes as EndData. 600 bytes in chunks of 200 go as Data, Data,
            // EndData, and empty data sends nothing after the opening command.
            uint8_t id = at + count == data.size() ? PacketId::EndData : PacketId::Data;
            Bytes part(data.begin() + static_cast<long>(at),
                       data.begin() + static_cast<long>(at + count));
            EXPECT_TRUE(model.handle(Body(id, part)).empty()) << "a data frame was answered";
        }
    }

    sim::ModuleModel model;
};

TEST_F(Model, PasswordIsAllZeroUntilSetAndOnlyTheSetOneVerifies) {
    // The password starts as four zero bytes. After 0x12 sets a new one, the old zero password is
    // refused.
    EXPECT_EQ(Code({0x13, 0, 0, 0, 0}), sim::kSuccess);
    EXPECT_EQ(Code({0x13, 'q', 'm', 't', 'z'}), sim::kWrongPassword);
    EXPECT_EQ(Code({0x12, 'r', 'd', 'u', 'k'}), sim::kSuccess);
    EXPECT_EQ(Code({0x13, 'r', 'd', 'u', 'k'}), sim::kSuccess);
    EXPECT_EQ(Code({0x13, 0, 0, 0, 0}), sim::kWrongPassword);
    EXPECT_EQ(model.password(), (sim::Password{'r', 'd', 'u', 'k'}));
}

TEST_F(Model, CaptureNeedsAFingerAndAFailedCaptureLeavesNoImage) {
    EXPECT_EQ(Code({0x01}), sim::kNoFinger);
    EXPECT_EQ(Code({0x02, 1}), sim::kNoImage);
    EXPECT_EQ(Code({0x0A}), sim::kNoImage);
    Enroll(4, 1);
    EXPECT_EQ(model.imageFinger(), 4u);
    model.sensor().lift();
    EXPECT_EQ(Code({0x01}), sim::kNoFinger);
    // A failed capture clears the image that finger 4 left, so extracting finds nothing.
    EXPECT_EQ(Code({0x02, 2}), sim::kNoImage);
    // The three are the failed capture at the start, the one inside Enroll and the failed one
    // after the lift, so failed captures count too.
    EXPECT_EQ(model.captureCommands(), 3u);
}

TEST_F(Model, StoreLoadDeleteAndEmptyTheLibrary) {
    Enroll(7, 1);
    // Pages are big-endian: 03 E7 is 999 and 03 E8 is 1000, so the default library ends at page
    // 999.
    EXPECT_EQ(Code({0x06, 1, 0x03, 0xE7}), sim::kSuccess);  // page 999, the last one
    EXPECT_EQ(model.libraryPage(999), model.featureBuffer(1));
    EXPECT_EQ(Code({0x06, 1, 0x03, 0xE8}), sim::kPageOutOfRange);  // page 1000
    EXPECT_EQ(Code({0x06, 1, 0x00, 0x05}), sim::kSuccess);
    EXPECT_EQ(Code({0x07, 2, 0x00, 0x05}), sim::kSuccess);
    EXPECT_EQ(model.featureBuffer(2), model.libraryPage(5));
    EXPECT_EQ(Code({0x07, 2, 0x00, 0x06}), sim::kPageEmpty);

    // The contents are the start page 5 and the count 1.
    EXPECT_EQ(Code({0x0C, 0x00, 0x05, 0x00, 0x01}), sim::kSuccess);
    EXPECT_TRUE(model.libraryPage(5).empty());
    EXPECT_FALSE(model.libraryPage(999).empty()) << "deleted more than one page";
    EXPECT_EQ(Code({0x07, 2, 0x00, 0x05}), sim::kPageEmpty);
    // Starting at 999, a count of 2 would reach page 1000. The whole delete is refused, and the
    // check below shows that page 999 survives.
    EXPECT_EQ(Code({0x0C, 0x03, 0xE7, 0x00, 0x02}), sim::kPageOutOfRange);
    EXPECT_FALSE(model.libraryPage(999).empty());

    EXPECT_EQ(Code({0x0D}), sim::kSuccess);
    EXPECT_TRUE(model.libraryPage(999).empty());
}

TEST_F(Model, TheLibrarySizeIsSetAndAPagePastItsEndHasItsOwnCode) {
    Enroll(3, 1);
    ASSERT_TRUE(model.setLibrarySize(10));
    EXPECT_EQ(Code({0x06, 1, 0x00, 0x09}), sim::kSuccess);
    EXPECT_EQ(Code({0x07, 1, 0x00, 0x09}), sim::kSuccess);  // into buffer 1
    EXPECT_EQ(model.featureBuffer(1), model.libraryPage(9));
    EXPECT_EQ(Code({0x07, 1, 0x00, 0x08}), sim::kPageEmpty);
    // With 10 pages, page 9 is the last, so 0x000A is out of range, as is 0xFFFF.
    EXPECT_EQ(Code({0x07, 1, 0x00, 0x0A}), sim::kPageOutOfRange);
    EXPECT_EQ(Code({0x07, 1, 0xFF, 0xFF}), sim::kPageOutOfRange);
    EXPECT_FALSE(model.setLibrarySize(0));
    EXPECT_FALSE(model.setLibrarySize(65537));
    ASSERT_TRUE(model.setLibrarySize(65536));
    // At 65536 pages, 0xFFFF is a real page, merely empty.
    EXPECT_EQ(Code({0x07, 1, 0xFF, 0xFF}), sim::kPageEmpty);
    EXPECT_FALSE(model.libraryPage(9).empty()) << "growing lost a page";
}

// What the module tells of itself: its system parameters, the library's size among them, and an
// index table that marks the stored pages; an empty page answers LoadTemplate with the code the
// module is set up with.
TEST_F(Model, TheSystemParametersAndTheIndexTableTellTheLibrary) {
    ASSERT_TRUE(model.setLibrarySize(300));
    for (size_t page : {0, 2, 255, 299})
        model.storePage(page, Bytes(512, static_cast<uint8_t>(page)));
    // The Ack is one code byte followed by 16 parameter bytes.
    Bytes parameters = Ack({0x0F});
    ASSERT_EQ(parameters.size(), 17u);
    EXPECT_EQ(parameters[0], sim::kSuccess);
    EXPECT_EQ(parameters[5] * 256 + parameters[6], 300) << "the library's size";
    EXPECT_EQ(Bytes(parameters.begin() + 9, parameters.begin() + 13), Bytes(4, 0xFF));
    EXPECT_EQ(parameters[15] * 256 + parameters[16], 6) << "57,600 baud";
    // The index table's Ack is a code followed by 32 bytes that mark 256 pages, one bit each. Page
    // p sits in table p / 256, at bit p % 8 of byte 1 + (p % 256) / 8. Pages 0 and 2 give 0x05,
    // and page 255 gives bit 7 of byte 32.
    Bytes first = Ack({0x1F, 0});
    ASSERT_EQ(first.size(), 33u);
    EXPECT_EQ(first[1], 0x05) << "pages 0 and 2";
    EXPECT_EQ(first[32], 0x80) << "page 255";
    // Only bytes 1 and 32 of table 0 have bits set.
    EXPECT_EQ(std::count(first.begin() + 2, first.begin() + 32, 0), 30);
    Bytes second = Ack({0x1F, 1});
    ASSERT_EQ(second.size(), 33u);
    // Page 299 is the 43rd page of table 1, which is bit 3 of byte 6.
    EXPECT_EQ(second[1 + 43 / 8], 1 << (43 % 8)) << "page 299, the last";
    EXPECT_EQ(Ack({0x1F, 2}), Bytes(33, 0)) << "past the end, nothing is marked";
    // Table 2, with pages 512 to 767, answers all zero, but table 4 is refused.
    EXPECT_EQ(Code({0x1F, 4}), sim::kBadParameter);
    // A library of 65,536 pages cannot be told in 16 bits: 0.
    ASSERT_TRUE(model.setLibrarySize(65536));
    parameters = Ack({0x0F});
    // 65,536 truncated to 16 bits is 0.
    EXPECT_EQ(parameters[5] * 256 + parameters[6], 0);

    // Page 1 was never stored, so its load answers with this code; page 2 still loads.
    model.setEmptyCode(sim::kPageOutOfRange);
    EXPECT_EQ(Code({0x07, 1, 0x00, 0x01}), sim::kPageOutOfRange) << "empty, answered as the end";
    EXPECT_EQ(Code({0x07, 1, 0x00, 0x02}), sim::kSuccess);
}

TEST_F(Model, StoreAndLoadRefuseBadBuffersAndEmptyOnes) {
    // Buffer 1 exists but is empty. Buffers 0 and 4 are refused as bad, and the check at the end
    // shows that no page was written.
    EXPECT_EQ(Code({0x06, 1, 0, 0}), sim::kBufferEmpty);
    EXPECT_EQ(Code({0x06, 0, 0, 0}), sim::kBadBuffer);
    EXPECT_EQ(Code({0x07, 4, 0, 0}), sim::kBadBuffer);
    EXPECT_EQ(Code({0x02, 4}), sim::kBadBuffer);
    EXPECT_TRUE(model.libraryPage(0).empty());
}

TEST_F(Model, SystemParameterFourTakesBaudCodes) {
    EXPECT_EQ(model.baudCode(), sim::kDefaultBaudCode);
    EXPECT_EQ(Code({0x0E, 4, 12}), sim::kSuccess);
    EXPECT_EQ(model.baudCode(), 12);
    EXPECT_EQ(Code({0x0E, 4, 6}), sim::kSuccess);
    EXPECT_EQ(model.baudCode(), 6);
    // Baud codes 0 and 13 are refused, and so is parameter 5 given the value 6. Each refusal
    // leaves the code at 6.
    for (const Bytes& refused : {Bytes{0x0E, 4, 0}, Bytes{0x0E, 4, 13}, Bytes{0x0E, 5, 6}}) {
        EXPECT_EQ(Code(refused), sim::kBadParameter);
    }
    EXPECT_EQ(model.baudCode(), 6);
}

TEST_F(Model, SystemParameterFiveSetsTheSecurityLevelWhichMovesTheSearchThreshold) {
    EXPECT_EQ(model.securityLevel(), sim::kDefaultSecurityLevel);
    Enroll(10, 1);
    ASSERT_EQ(Code({0x06, 1, 0, 7}), sim::kSuccess);
    // The expected threshold for levels 1 to 5, in order.
    const int thresholds[] = {30, 50, 80, 110, 140};
    for (uint8_t level = 1; level <= 5; ++level) {
        ASSERT_EQ(Code({0x0E, 5, level}), sim::kSuccess);
        EXPECT_EQ(model.securityLevel(), level);
        int threshold = thresholds[level - 1];
        EXPECT_EQ(model.matchThreshold(), threshold);
        model.setForcedScore(threshold);
        // The search contents are buffer 1, start page 0 and a count of 0x0100. A score equal to
        // the threshold is found, and one below it is not.
        EXPECT_EQ(Ack({0x04, 1, 0, 0, 1, 0})[0], sim::kSuccess) << "level " << int(level);
        model.setForcedScore(threshold - 1);
        EXPECT_EQ(Ack({0x04, 1, 0, 0, 1, 0})[0], sim::kNotFound) << "level " << int(level);
    }
    // Levels 0 and 6 are refused, as is parameter 6. The level stays at the last one set.
    for (const Bytes& refused : {Bytes{0x0E, 5, 0}, Bytes{0x0E, 5, 6}, Bytes{0x0E, 6, 3}})
        EXPECT_EQ(Code(refused), sim::kBadParameter);
    EXPECT_EQ(model.securityLevel(), 5);
    EXPECT_EQ(model.baudCode(), sim::kDefaultBaudCode) << "the level touched the baud code";
}

TEST_F(Model, MergeRefusesTwoCapturesThatScoreBelowTheLevelsThreshold) {
    // Two captures of one finger that score between the lowest and the highest threshold merge
    // at level 1 and not at level 5.
    model.sensor().place(6, sim::FingerCondition::Wet);
    Enroll(6, 1);
    Bytes first = model.featureBuffer(1);
    int score = 0;
    // Wet captures are retried up to 20 times until one scores in [30, 140), between the lowest
    // and highest thresholds.
    for (int tries = 0; tries < 20; ++tries) {
        model.sensor().place(6, sim::FingerCondition::Wet);
        ASSERT_EQ(Code({0x01}), sim::kSuccess);
        ASSERT_EQ(Code({0x02, 2}), sim::kSuccess);
        score = sim::MatchScore(first, model.featureBuffer(2));
        if (score >= 30 && score < 140)
            break;
    }
    ASSERT_TRUE(score >= 30 && score < 140) << score;
    ASSERT_EQ(Code({0x0E, 5, 5}), sim::kSuccess);
    // The merge takes buffers 1 and 2. At level 5 this score is too low, and at level 1 it is
    // enough.
    EXPECT_EQ(Code({0x05}), sim::kFingersDiffer);
    ASSERT_EQ(Code({0x0E, 5, 1}), sim::kSuccess);
    EXPECT_EQ(Code({0x05}), sim::kSuccess);
}

TEST_F(Model, HiddenLowScoresReportZeroBelowTheThresholdOnly) {
    Enroll(3, 1);
    Enroll(8, 2);
    // The real impostor score must be above zero, so that the 0 reported after hiding shows the
    // hiding at work.
    int impostor = Score();
    ASSERT_GT(impostor, 0);
    model.setLowScoresHidden(true);
    EXPECT_EQ(Score(), 0);
    struct Case {
        uint8_t level;
        int forced, reported;
    } cases[] = {{3, 80, 80}, {3, 79, 0}, {1, 30, 30}, {1, 29, 0}, {5, 140, 140}, {5, 139, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(Code({0x0E, 5, c.level}), sim::kSuccess);
        model.setForcedScore(c.forced);
        EXPECT_EQ(Score(), c.reported) << "level " << int(c.level) << ", score " << c.forced;
    }
    model.setForcedScore(std::nullopt);
    model.setLowScoresHidden(false);
    EXPECT_EQ(Score(), impostor);
}

TEST_F(Model, UnknownCommandsAndWrongSizesAreRefused) {
    struct Case {
        const char* name;
        Bytes contents;
        uint8_t code;
    } cases[] = {
        {"no code at all", {}, sim::kMalformedCommand},
        {"unknown code 0B", {0x0B}, sim::kUnknownCommand},
        {"unknown code FF", {0xFF, 1, 2}, sim::kUnknownCommand},
        {"capture with a parameter", {0x01, 0x00}, sim::kMalformedCommand},
        {"verify with three password bytes", {0x13, 0, 0, 0}, sim::kMalformedCommand},
        {"search without its count", {0x04, 1, 0, 0}, sim::kMalformedCommand},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Code(c.contents), c.code) << c.name;
}

// A new command is a row of the command set and its handler here; a row without one would be
// answered as an unknown code.
TEST(ModelCommandSet, EveryCommandOfTheSetHasItsHandler) {
    for (int i = 0; i < COMMAND_SET_SIZE; ++i)
        EXPECT_TRUE(sim::ModuleModel::handles(COMMAND_SET[i].code)) << COMMAND_SET[i].name;
    // 0x0B matches the unknown code refused in the test above.
    EXPECT_FALSE(sim::ModuleModel::handles(0x0B));
}

TEST_F(Model, FramesThatAreNotCommandsGetNoReply) {
    EXPECT_TRUE(model.handle(Body(PacketId::Data, {1, 2, 3})).empty());
    EXPECT_TRUE(model.handle(Body(PacketId::EndData, {1})).empty());
    EXPECT_TRUE(model.handle(Body(PacketId::Ack, {0})).empty());
    // 0x55 is a packet id that the model does not know. No frame here changes any buffer, as the
    // last check shows.
    EXPECT_TRUE(model.handle(Body(0x55, {0x01})).empty());
    EXPECT_TRUE(model.featureBuffer(1).empty());
}

TEST_F(Model, SameFingerScoresHighAndDifferentFingersLow) {
    Enroll(3, 1);
    Enroll(3, 2);
    // Two captures of one finger differ byte for byte yet still score at or above the threshold. A
    // different finger scores below the level-1 threshold, the lowest of the five.
    EXPECT_NE(model.featureBuffer(1), model.featureBuffer(2)) << "captures do not vary";
    EXPECT_GE(Score(), model.matchThreshold());
    Enroll(5, 2);
    EXPECT_LT(Score(), sim::MatchThresholdOf(1));
}

TEST_F(Model, AForcedScoreOverridesUntilItIsTakenBack) {
    Enroll(3, 1);
    Enroll(8, 2);
    for (int forced : {80, 79, 0, 65535}) {
        model.setForcedScore(forced);
        // The forced score comes back big-endian, and 65535 fills all 16 bits. Taking it back with
        // nullopt restores the real score.
        EXPECT_EQ(Ack({0x03}), (Bytes{0x00, static_cast<uint8_t>(forced >> 8),
                                      static_cast<uint8_t>(forced & 0xFF)}));
    }
    model.setForcedScore(std::nullopt);
    EXPECT_LT(Score(), sim::MatchThresholdOf(1));
}

TEST_F(Model, MatchNeedsBothBuffers) {
    Enroll(3, 1);
    // With only buffer 1 filled, the Ack carries kBufferEmpty and a zero score.
    EXPECT_EQ(Ack({0x03}), (Bytes{sim::kBufferEmpty, 0, 0}));
}

TEST_F(Model, SearchFindsTheFingersPageWithinTheRangeAsked) {
    for (uint8_t page = 0; page < 3; ++page) {
        Enroll(10 + page, 1);
        // Fingers 10, 11 and 12 are stored at pages 40, 41 and 42.
        ASSERT_EQ(Code({0x06, 1, 0, static_cast<uint8_t>(40 + page)}), sim::kSuccess);
    }
    Enroll(11, 1);  // a new capture of the finger on page 41
    Bytes found = Ack({0x04, 1, 0x00, 0x00, 0x01, 0x00});
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0], sim::kSuccess);
    // The Ack holds a code, the big-endian page and the big-endian score.
    EXPECT_EQ(found[1] * 256 + found[2], 41);
    EXPECT_GE(found[3] * 256 + found[4], model.matchThreshold());

    // A count of 41 covers pages 0 to 40 and misses 41. Starting at 42 skips it, and finger 12 on
    // page 42 does not match finger 11.
    EXPECT_EQ(Ack({0x04, 1, 0x00, 0x00, 0x00, 41}), (Bytes{sim::kNotFound, 0, 0, 0, 0}));
    EXPECT_EQ(Ack({0x04, 1, 0x00, 42, 0x01, 0x00}), (Bytes{sim::kNotFound, 0, 0, 0, 0}));
    // The same finger at two pages: the first in the range is the answer, whichever scores more.
    model.storePage(60, sim::EnrolledTemplate(11));
    // Page 41 is the lowest page in range, so it wins; starting at 42 leaves only page 60.
    EXPECT_EQ(Ack({0x04, 1, 0x00, 0x00, 0x01, 0x00})[2], 41);
    EXPECT_EQ(Ack({0x04, 1, 0x00, 42, 0x01, 0x00})[2], 60);
    // Start page 0x03E8 is 1000, past the default library.
    EXPECT_EQ(Ack({0x04, 1, 0x03, 0xE8, 0x00, 0x01})[0], sim::kPageOutOfRange);

    Enroll(99, 1);
    EXPECT_EQ(Ack({0x04, 1, 0x00, 0x00, 0x01, 0x00})[0], sim::kNotFound);
}

TEST_F(Model, SearchReportsAForcedScoreAndFailsBelowEighty) {
    Enroll(10, 1);
    ASSERT_EQ(Code({0x06, 1, 0, 7}), sim::kSuccess);
    model.setForcedScore(80);
    // The reply holds code 0, page 7 and score 80.
    EXPECT_EQ(Ack({0x04, 1, 0, 0, 1, 0}), (Bytes{0x00, 0, 7, 0, 80}));
    model.setForcedScore(79);
    EXPECT_EQ(Ack({0x04, 1, 0, 0, 1, 0})[0], sim::kNotFound);
}

TEST_F(Model, MergeJoinsTwoCapturesOfOneFingerAndRefusesTwoFingers) {
    Enroll(6, 1);
    Enroll(9, 2);
    Bytes before = model.featureBuffer(1);
    EXPECT_EQ(Code({0x05}), sim::kFingersDiffer);
    // A refused merge leaves buffer 1 as it was.
    EXPECT_EQ(model.featureBuffer(1), before);

    Enroll(6, 2);
    EXPECT_EQ(Code({0x05}), sim::kSuccess);
    Bytes merged = model.featureBuffer(1);
    EXPECT_EQ(merged[0], sim::kMergedMark);
    Enroll(6, 2);  // a third capture still matches the merged template
    // The merged template still scores at or above the threshold against a fresh capture.
    EXPECT_GE(sim::MatchScore(merged, model.featureBuffer(2)), model.matchThreshold());
}

TEST_F(Model, UploadSendsTheBufferInChunksClosedByAnEndFrame) {
    Enroll(2, 1);
    for (size_t chunk : {32u, 64u, 128u, 256u}) {
        ASSERT_TRUE(model.setChunkSize(chunk));
        std::vector<Bytes> replies = Run({0x08, 1});
        // One Ack plus one frame per chunk; for example, 32-byte chunks take 17 replies.
        EXPECT_EQ(replies.size(), 1 + sim::kTemplateSize / chunk) << chunk;
        EXPECT_EQ(Upload({0x08, 1}, chunk), model.featureBuffer(1)) << chunk;
    }
    // 100 is refused, and the last accepted size of 256 stays.
    EXPECT_FALSE(model.setChunkSize(100));
    EXPECT_EQ(model.chunkSize(), 256u);
    // Buffer 2 was never filled.
    EXPECT_EQ(Code({0x08, 2}), sim::kBufferEmpty);
}

TEST_F(Model, ImageUploadSendsThePackedImageOfTheCapturedFinger) {
    Enroll(12, 1);
    for (size_t chunk : {32u, 128u, 256u}) {
        ASSERT_TRUE(model.setChunkSize(chunk));
        EXPECT_EQ(Upload({0x0A}, chunk), sim::PackedFingerImage(12)) << chunk;
    }
}

TEST_F(Model, EachCaptureIsANewImageInThePlacementsCondition) {
    model.sensor().place(7, sim::FingerCondition::Wet);
    ASSERT_EQ(Code({0x01}), sim::kSuccess);
    Bytes first = model.image();
    EXPECT_EQ(first, sim::PackedFingerImage(7, 1, sim::FingerCondition::Wet));
    ASSERT_EQ(Code({0x01}), sim::kSuccess);
    // The second argument of PackedFingerImage counts the captures since placement: 1, 2, 3, 4. A
    // new placement without a condition gives the default image.
    EXPECT_EQ(model.image(), sim::PackedFingerImage(7, 2, sim::FingerCondition::Wet));
    EXPECT_NE(model.image(), first);
    // The condition lasts until the next placement.
    model.sensor().setCondition(sim::FingerCondition::Partial);
    ASSERT_EQ(Code({0x01}), sim::kSuccess);
    EXPECT_EQ(model.image(), sim::PackedFingerImage(7, 3, sim::FingerCondition::Partial));
    model.sensor().place(7);
    ASSERT_EQ(Code({0x01}), sim::kSuccess);
    EXPECT_EQ(model.image(), sim::PackedFingerImage(7, 4));
    EXPECT_EQ(Upload({0x0A}, sim::kDefaultChunkSize), model.image());
}

TEST_F(Model, TemplatesWrittenBackScoreFromTheirBytes) {
    Enroll(21, 1);
    Bytes first = Upload({0x08, 1}, 128);
    Enroll(21, 1);
    Bytes second = Upload({0x08, 1}, 128);
    Enroll(22, 1);
    Bytes other = Upload({0x08, 1}, 128);

    // Lifting the finger means that only the written-back bytes can decide the scores.
    model.sensor().lift();
    Download(1, first, 128);
    Download(2, second, 128);
    EXPECT_EQ(model.featureBuffer(1), first);
    EXPECT_EQ(model.featureBuffer(2), second);
    EXPECT_EQ(Score(), sim::MatchScore(first, second));
    EXPECT_GE(Score(), model.matchThreshold());

    // 512 bytes in chunks of 100 go as five Data frames and an EndData of 12.
    Download(2, other, 100);  // any chunk size goes
    EXPECT_EQ(Score(), sim::MatchScore(first, other));
    EXPECT_LT(Score(), sim::MatchThresholdOf(1));
}

TEST_F(Model, ABrokenOffDownloadKeepsWhatCameAndEndsAtTheNextCommand) {
    ASSERT_EQ(Code({0x09, 3}), sim::kSuccess);
    EXPECT_TRUE(model.downloading());
    // A partial download fills the first 128 bytes, and the rest of the template stays zero.
    model.handle(Body(PacketId::Data, Bytes(128, 0xAB)));
    // Any command ends the download, so the later EndData is not taken into the buffer.
    EXPECT_EQ(Code({0x13, 0, 0, 0, 0}), sim::kSuccess);
    EXPECT_FALSE(model.downloading());
    model.handle(Body(PacketId::EndData, Bytes(4, 0xCD)));  // too late: ignored
    Bytes expected(sim::kTemplateSize, 0);
    std::fill(expected.begin(), expected.begin() + 128, 0xAB);
    EXPECT_EQ(model.featureBuffer(3), expected);
}

TEST_F(Model, ADownloadLongerThanATemplateDropsTheExcess) {
    Bytes data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    Download(1, data, 200);
    // 600 bytes arrive in chunks of 200, and only the first 512 are kept.
    EXPECT_EQ(model.featureBuffer(1), Bytes(data.begin(), data.begin() + 512));
    // Buffer 0 is refused for a download as it is for a store.
    EXPECT_EQ(Code({0x09, 0}), sim::kBadBuffer);
}

TEST_F(Model, ARefusedCommandIsNotCarriedOutButACaptureStillCounts) {
    model.sensor().setAuto(5);
    // A refused command gets an Ack carrying the given code, and the command itself does not run.
    EXPECT_EQ(model.refuse(Body(PacketId::Command, {0x01}), 0x21),
              (std::vector<Bytes>{Body(PacketId::Ack, {0x21})}));
    EXPECT_EQ(model.captureCommands(), 1u);
    EXPECT_EQ(model.imageFinger(), 0u);
    EXPECT_EQ(Code({0x01}), sim::kNoFinger) << "the refused capture did not take its turn";
    model.refuse(Body(PacketId::Command, {0x12, 1, 2, 3, 4}), 0x21);
    // The refused password set leaves the password as all zero.
    EXPECT_EQ(model.password(), (sim::Password{0, 0, 0, 0}));
}

}  // namespace
