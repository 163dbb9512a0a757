/*
 * Checks the module commands against a ScriptedPeer on a pseudo-terminal. Each command must write
 * exactly the expected frame, and the tests use byte-level examples to pin down the layout: the EF
 * 01 header, the FF FF FF FF address, the packet id, a two-byte length and a two-byte sum.
 * Arguments that don't fit their field are refused before anything is written. Replies are read by
 * packet id, code and fields, so out-parameters are filled from a reply and otherwise left alone.
 * The reply limits of each kind of command are measured on a fake clock that moves by a fixed step
 * at each reading.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "commands/module_commands.h"
#include "commands/module_tables.h"
#include "tests/support/fake_ticks.h"
#include "tests/support/port_fixture.h"
#include "tests/support/scripted_peer.h"

namespace {

using ModuleCommands = PortOnPseudoTerminal;

// Wraps contents in a Command frame, which the examples below show with packet id 0x01.
Bytes CommandFrame(const Bytes& contents) {
    return FrameOf(PacketId::Command, contents);
}
Bytes Ack(const Bytes& contents) {
    return FrameOf(PacketId::Ack, contents);
}

// Passwords go out byte for byte, as the set and verify cases show.
const unsigned char kZeroPassword[4] = {0, 0, 0, 0};
const unsigned char kQmtz[4] = {'q', 'm', 't', 'z'};

struct FrameCase {
    std::string name;
    std::function<CommandStatus()> call;
    Bytes contents;  // what the command frame must carry after its Length
};

std::vector<FrameCase> FrameCases() {
    // Static, so that the captureless lambdas can point at it and it outlives the vector they are
    // stored in.
    static int value = 0;
    // Multi-byte fields are high byte first. Page 300 is 0x01 0x2C, and the search range 0..999 is
    // start 0x0000 with count 0x03E8 (1000). LoadTemplate puts its page in buffer 2, while
    // LoadTemplateInto names the buffer.
    return {
        {"capture", [] { return CaptureImage(); }, {0x01}},
        {"extract 1", [] { return ExtractFeatures(1); }, {0x02, 0x01}},
        {"extract 2", [] { return ExtractFeatures(2); }, {0x02, 0x02}},
        {"match", [] { return MatchFeatures(&value); }, {0x03}},
        {"search", [] { return SearchTemplates(&value); }, {0x04, 0x01, 0x00, 0x00, 0x01, 0x00}},
        {"search pages 0..999",
         [] { return SearchTemplatesIn(0, 1000, &value); },
         {0x04, 0x01, 0x00, 0x00, 0x03, 0xE8}},
        {"search pages 256..65535",
         [] { return SearchTemplatesIn(256, 65280, &value); },
         {0x04, 0x01, 0x01, 0x00, 0xFF, 0x00}},
        {"merge", [] { return MergeFeatures(); }, {0x05}},
        {"store 0", [] { return StoreTemplate(0); }, {0x06, 0x01, 0x00, 0x00}},
        {"store 65535, the last page",
         [] { return StoreTemplate(65535); },
         {0x06, 0x01, 0xFF, 0xFF}},
        {"load 258", [] { return LoadTemplate(258); }, {0x07, 0x02, 0x01, 0x02}},
        {"load 515 into buffer 1",
         [] { return LoadTemplateInto(1, 515); },
         {0x07, 0x01, 0x02, 0x03}},
        {"delete 300", [] { return DeleteTemplates(300); }, {0x0C, 0x01, 0x2C, 0x00, 0x01}},
        {"empty", [] { return EmptyTemplates(); }, {0x0D}},
        {"baud 115200", [] { return SetSystemParameter(12); }, {0x0E, 0x04, 0x0C}},
        {"security level 1", [] { return SetSecurityLevel(1); }, {0x0E, 0x05, 0x01}},
        {"security level 5", [] { return SetSecurityLevel(5); }, {0x0E, 0x05, 0x05}},
        {"set password", [] { return SetPassword(kZeroPassword); }, {0x12, 0, 0, 0, 0}},
        {"verify password", [] { return VerifyPassword(kQmtz); }, {0x13, 'q', 'm', 't', 'z'}},
    };
}

TEST_F(ModuleCommands, EachCommandSendsItsExactFrameAndReturnsTheCode) {
    for (const FrameCase& c : FrameCases()) {
        // A fresh peer per case, so each case's frame is the first one written.
        ScriptedPeer peer(line, {Ack({0x00})});
        EXPECT_EQ(c.call(), 0) << c.name;
        auto frames = peer.Frames(1);
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(frames[0], CommandFrame(c.contents)) << c.name;
    }
}

TEST_F(ModuleCommands, ExampleFramesOnTheWire) {
    ScriptedPeer peer(line, {Ack({0x00}), Ack({0x00}), Ack({0x00})});
    EXPECT_EQ(CaptureImage(), 0);
    EXPECT_EQ(DeleteTemplates(300), 0);
    EXPECT_EQ(SetSystemParameter(12), 0);
    auto frames = peer.Frames(3);
    ASSERT_EQ(frames.size(), 3u);
    // The last two bytes are the sum of the packet id, length and contents. Here 0x01 + 0x03 +
    // 0x01 gives 0x0005, and below 0x01 + 0x07 + 0x0C + 0x01 + 0x2C + 0x01 gives 0x0042. The
    // length counts the contents plus the two sum bytes: 1 + 2 = 3.
    EXPECT_EQ(frames[0],
              (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x01, 0x00, 0x05}));
    EXPECT_EQ(frames[1], (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x07, 0x0C, 0x01,
                                0x2C, 0x00, 0x01, 0x00, 0x42}));
    EXPECT_EQ(frames[2], (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x05, 0x0E, 0x04,
                                0x0C, 0x00, 0x24}));
}

// A page above 65,535 would keep only its low 16 bits and name another slot (65,536 is slot 0):
// it is refused like a negative one.
TEST_F(ModuleCommands, APageOutsideTwoBytesIsRefusedAndNothingIsWritten) {
    ScriptedPeer peer(line, {});
    for (TemplatePage page : {-1, 65536, 65537, INT_MAX, INT_MIN}) {
        EXPECT_EQ(StoreTemplate(page), BadArgument) << page;
        EXPECT_EQ(LoadTemplate(page), BadArgument) << page;
        EXPECT_EQ(LoadTemplateInto(1, page), BadArgument) << page;
        EXPECT_EQ(DeleteTemplates(page), BadArgument) << page;
    }
    EXPECT_EQ(LoadTemplateInto(3, 0), BadArgument);
    // A search whose start or count needs more than two bytes, or that would run past page 65535.
    int page = 0;
    // Start 2 with count 65535, or start 65535 with count 2, would reach page 65536. A count of
    // 65536 needs three bytes, and a count of 0 names no page.
    for (auto [start, count] : {std::pair{-1, 10}, {0, 0}, {0, 65536}, {2, 65535}, {65535, 2}})
        EXPECT_EQ(SearchTemplatesIn(start, count, &page), BadArgument) << start << " " << count;
    // Unlike MatchFeatures, the search needs a place for its page.
    EXPECT_EQ(SearchTemplatesIn(0, 10, nullptr), BadArgument);
    EXPECT_TRUE(peer.Frames(1, 300).empty());
}

// Level 0 or 6 would set a level the module does not have; 256 would wrap onto level 0.
TEST_F(ModuleCommands, ASecurityLevelOutsideOneToFiveIsRefusedAndNothingIsWritten) {
    ScriptedPeer peer(line, {});
    for (int level : {0, 6, -1, 256, 261})
        EXPECT_EQ(SetSecurityLevel(level), BadArgument) << level;
    EXPECT_TRUE(peer.Frames(1, 300).empty());
}

struct ReplyCase {
    const char* name;
    Bytes reply;
    CommandStatus status;
    int score;  // what MatchFeatures leaves in its out-parameter (preset to -7)
};

TEST_F(ModuleCommands, RepliesAreReadAsTheirPacketIdAndFieldsSay) {
    // Flipping the low bit of the last sum byte breaks only the sum.
    Bytes badChecksum = Ack({0x00, 0x00, 0x50});
    badChecksum.back() ^= 0x01;
    const ReplyCase cases[] = {
        {"ack without contents", FrameOf(PacketId::Ack, {}), 0, 0},
        {"score 80", Ack({0x00, 0x00, 0x50}), 0, 80},
        {"high score byte", Ack({0x00, 0x01, 0x02}), 0, 258},
        {"code 9", Ack({0x09}), 9, 0},
        {"code 255", Ack({0xFF, 0x00, 0x10}), 255, 16},
        {"end-data packet id", FrameOf(PacketId::EndData, {0x00, 0x00, 0x50}), NotAck, 80},
        {"noise before the reply", Concat({0x12, 0xEF, 0x00}, Ack({0x00, 0x00, 0x64})), 0, 100},
        {"wrong checksum", badChecksum, NoReply, -7},
    };
    for (const ReplyCase& c : cases) {
        // The clock moves 100 ms per reading, so a reply that fails ends its wait quickly.
        fake_ticks::Scope ticks(0, 100);
        ScriptedPeer peer(line, {c.reply});
        int score = -7;
        EXPECT_EQ(MatchFeatures(&score), c.status) << c.name;
        EXPECT_EQ(score, c.score) << c.name;
    }
}

// The module's tables: every field of the system parameters where its row lays it out, the index
// table's 32 bytes as they came; a reply of code 0 too short for them is no valid reply, a refusal
// is its code, and a table page outside 0..3 is refused before anything is sent.
TEST_F(ModuleCommands, TheModulesTablesAreReadFieldByField) {
    Bytes bits(INDEX_TABLE_LENGTH, 0);
    bits[0] = 0x05;
    bits[31] = 0x80;
    Bytes indexReply = {0x00};
    indexReply.insert(indexReply.end(), bits.begin(), bits.end());
    // After the code the fields are two bytes each, high byte first, except the four-byte device
    // address. For example, 0x03 0xE8 is a library size of 1000.
    ScriptedPeer peer(line, {Ack({0x00, 0x00, 0x01, 0x00, 0x09, 0x03, 0xE8, 0x00, 0x03, 0x12, 0x34,
                                  0x56, 0x78, 0x00, 0x02, 0x00, 0x0C}),
                             Ack(indexReply), Ack({0x00, 0x00, 0x01}), Ack({0x02})});
    SystemParameters parameters{};
    ASSERT_EQ(ReadSystemParameters(&parameters), 0);
    EXPECT_EQ(parameters.statusRegister, 1);
    EXPECT_EQ(parameters.systemIdentifier, 9);
    EXPECT_EQ(parameters.librarySize, 1000);
    EXPECT_EQ(parameters.securityLevel, 3);
    EXPECT_EQ(parameters.deviceAddress, 0x12345678u);
    EXPECT_EQ(parameters.packetSizeCode, 2);
    EXPECT_EQ(parameters.baudMultiple, 12);
    unsigned char table[INDEX_TABLE_LENGTH] = {};
    ASSERT_EQ(ReadIndexTable(2, table), 0);
    EXPECT_EQ(Bytes(table, table + INDEX_TABLE_LENGTH), bits);
    // The table was read for page 2, and bits[0] = 0x05 sets bits 0 and 2, so slots 512 and 514
    // are marked and 513 is not. bits[31] = 0x80 is 512 + 31 × 8 + 7 = 767. Within each byte the
    // lowest bit comes first.
    EXPECT_TRUE(IndexTableMarks(table, 512) && IndexTableMarks(table, 514));
    EXPECT_FALSE(IndexTableMarks(table, 513));
    EXPECT_TRUE(IndexTableMarks(table, 767));
    EXPECT_EQ(ReadSystemParameters(&parameters), NoReply) << "three bytes of sixteen";
    // A code of 2 comes back as it is, without the table.
    EXPECT_EQ(ReadIndexTable(0, table), 0x02) << "a module that does not know the command";
    auto frames = peer.Frames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[1], CommandFrame({0x1F, 0x02}));
    for (int page : {-1, 4, 255})
        EXPECT_EQ(ReadIndexTable(page, table), BadArgument) << page;
    EXPECT_EQ(ReadIndexTable(0, nullptr), BadArgument);
    EXPECT_EQ(ReadSystemParameters(nullptr), BadArgument);
    // The earlier four are all the frames there are: none of the argument refusals wrote anything.
    EXPECT_EQ(peer.Frames(5, 300).size(), 4u) << "sent after a refusal before the send";
}

TEST_F(ModuleCommands, MatchWithoutAScorePlaceRunsTheWholeTransaction) {
    ScriptedPeer peer(line, {Ack({0x00, 0x00, 0x50})});
    // A null score pointer is allowed: the command is sent and its reply read.
    EXPECT_EQ(MatchFeatures(nullptr), 0);
    EXPECT_EQ(peer.Frames(1).size(), 1u);
}

TEST_F(ModuleCommands, SearchGivesThePageFound) {
    // The page is the two bytes after the code, 0x00 0x07. The two bytes that follow do not change
    // it.
    ScriptedPeer peer(line, {Ack({0x00, 0x00, 0x07, 0x00, 0x99})});
    int page = -1;
    EXPECT_EQ(SearchTemplates(&page), 0);
    EXPECT_EQ(page, 7);
}

TEST_F(ModuleCommands, OutParametersAreLeftAloneWhenNothingCameBack) {
    int score = -7;
    {
        // A 5-second step makes the 16-second limit pass within a few readings.
        fake_ticks::Scope ticks(0, 5000);
        ScriptedPeer silent(line, {});
        EXPECT_EQ(MatchFeatures(&score), NoReply);
        EXPECT_EQ(score, -7);
    }
    CloseModulePort();
    // With the port closed each call fails at the send, and the score keeps its preset value.
    EXPECT_EQ(MatchFeatures(&score), SendFailed);
    EXPECT_EQ(SearchTemplates(&score), SendFailed);
    EXPECT_EQ(score, -7);
}

// The fake clock advances by step at each reading; a silent module makes each pass read it once,
// and the wait for the link and the receive add a reading or two.
uint32_t LimitSeenBy(const std::function<CommandStatus()>& call, uint32_t step,
                     CommandStatus* status) {
    fake_ticks::Scope ticks(0, step);
    *status = call();
    // The clock's value after the call is the time the call waited, give or take a step.
    return fake_ticks::now.load();
}

TEST_F(ModuleCommands, ReplyLimitsAre160SecondsForCaptureOneForPasswordSixteenOtherwise) {
    ScriptedPeer silent(line, {});
    CommandStatus status = 0;
    // 160 s in steps of 20 s: a bound of 240 s leaves room for the extra readings before and after
    // the wait.
    uint32_t spent = LimitSeenBy([] { return CaptureImage(); }, 20000, &status);
    EXPECT_EQ(status, NoReply);
    EXPECT_GT(spent, 160000u);
    EXPECT_LE(spent, 240000u);

    // The password's 1-second limit is measured in 250 ms steps, with up to 2 s allowed for the
    // extra readings.
    spent = LimitSeenBy([] { return VerifyPassword(kZeroPassword); }, 250, &status);
    EXPECT_EQ(status, NoReply);
    EXPECT_GT(spent, 1000u);
    EXPECT_LE(spent, 2000u);

    // The 16-second limit that most commands use, measured in 4-second steps.
    spent = LimitSeenBy([] { return EmptyTemplates(); }, 4000, &status);
    EXPECT_EQ(status, NoReply);
    EXPECT_GT(spent, 16000u);
    EXPECT_LE(spent, 32000u);
}

TEST_F(ModuleCommands, NothingOpenMeansSendFailed) {
    CloseModulePort();
    EXPECT_EQ(CaptureImage(), SendFailed);
    // Even the 1-second password wait is never started, since the send fails first.
    EXPECT_EQ(VerifyPassword(kZeroPassword), SendFailed);
}

}  // namespace
