// The module served on a pseudo-terminal, seen from the host's end of the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "sim/confirmation_codes.h"
#include "sim/control_commands.h"
#include "sim/faults.h"
#include "sim/fingers/finger_image.h"
#include "sim/fingers/templates.h"
#include "sim/line/pseudo_terminal.h"
#include "sim/module_server.h"
#include "sim/reply_shaping.h"
#include "tests/sim/host_peer.h"

namespace {

using host_peer::Bytes;
using host_peer::Frame;
using host_peer::HostPeer;
using host_peer::Reply;
using namespace std::chrono;

const Bytes kVerifyZero = {0x13, 0, 0, 0, 0};
const Bytes kAckFrame = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A};

std::vector<Reply> FramesUntilQuiet(HostPeer& peer, int quietMs = 300) {
    std::vector<Reply> frames;
    for (Reply reply = peer.readFrame(quietMs); !reply.frame.empty();
         reply = peer.readFrame(quietMs)) {
        frames.push_back(reply);
    }
    return frames;
}

size_t DataBytes(const std::vector<Reply>& frames) {
    size_t total = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        total += frames[i].contents.size();
    return total;
}

class Served : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        peer = std::make_unique<HostPeer>(server.devicePath());
        ASSERT_TRUE(peer->ok());
    }
    // Captures finger `finger` and extracts it into buffer 1.
    void Capture(uint32_t finger) {
        server.placeFinger(finger);
        ASSERT_EQ(peer->command({0x01}).contents, Bytes{0x00});
        ASSERT_EQ(peer->command({0x02, 0x01}).contents, Bytes{0x00});
    }
    void Arm(sim::FaultKind kind, int command, int value = sim::kDefaultValue, uint32_t times = 1) {
        server.armFault({kind, command, times, value});
    }

    sim::ModuleServer server;
    std::unique_ptr<HostPeer> peer;
};

TEST_F(Served, AnswersACommandWithOneAckFrameAndRecordsTheCommandExactly) {
    EXPECT_EQ(peer->command(kVerifyZero).frame, kAckFrame);
    EXPECT_TRUE(peer->readUntilQuiet(200).empty()) << "more than one reply";
    EXPECT_EQ(server.receivedFrames(), (std::vector<Bytes>{Frame(PacketId::Command, kVerifyZero)}));
    server.clearReceivedFrames();
    EXPECT_TRUE(server.receivedFrames().empty());
}

// A host killed while it held the line leaves its exclusive mark behind (its lock goes with it),
// which would refuse every later open but root's: the module takes it off, as a device loses it
// with its last close. A host that still holds its lock keeps its mark.
TEST_F(Served, AMarkLeftByAKilledHostIsTakenOffAndALiveHostKeepsItsOwn) {
    int watcher = open(server.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int host = open(server.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(host, 0);
    ASSERT_EQ(flock(host, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(ioctl(host, TIOCEXCL), 0);
    std::this_thread::sleep_for(200ms);
    int marked = 0;
    ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &marked), 0);
    EXPECT_EQ(marked, 1) << "the mark of a host that holds the line was taken off";
    close(host);  // as a kill closes it: the lock goes, the mark stays on the line
    for (int wait = 0; wait < 100 && marked; ++wait) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &marked), 0);
    }
    EXPECT_EQ(marked, 0) << "the mark a killed host left stays on the line";
    close(watcher);
}

TEST_F(Served, DataFramesSentBackToBackLandInTheBuffer) {
    Bytes data(512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(peer->command({0x09, 0x02}).contents, Bytes{0x00});
    // The host writes its data frames without waiting for anything in between.
    Bytes all;
    for (size_t at = 0; at < 512; at += 128) {
        Bytes frame = Frame(at == 384 ? PacketId::EndData : PacketId::Data,
                            Bytes(data.begin() + static_cast<long>(at),
                                  data.begin() + static_cast<long>(at + 128)));
        all.insert(all.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(peer->write(all));
    ASSERT_TRUE(server.waitForHandledFrames(5, 3000));
    EXPECT_EQ(server.featureBuffer(2), data);
    EXPECT_TRUE(peer->readUntilQuiet(200).empty()) << "a data frame was answered";
}

TEST_F(Served, ATemplateReadAndWrittenBackMatchesItsFinger) {
    Capture(5);
    ASSERT_TRUE(peer->sendCommand({0x08, 0x01}));
    std::vector<Reply> upload = FramesUntilQuiet(*peer);
    ASSERT_EQ(upload.size(), 5u);
    EXPECT_EQ(upload[0].contents, Bytes{0x00});
    Bytes stored;
    for (size_t i = 1; i < upload.size(); ++i) {
        EXPECT_EQ(upload[i].packetId, i == 4 ? PacketId::EndData : PacketId::Data);
        stored.insert(stored.end(), upload[i].contents.begin(), upload[i].contents.end());
    }
    EXPECT_EQ(stored, server.featureBuffer(1));

    Capture(5);  // a second capture in buffer 1, the first one written back into buffer 2
    ASSERT_EQ(peer->command({0x09, 0x02}).contents, Bytes{0x00});
    for (size_t at = 0; at < 512; at += 128) {
        peer->sendData(at == 384 ? PacketId::EndData : PacketId::Data,
                       Bytes(stored.begin() + static_cast<long>(at),
                             stored.begin() + static_cast<long>(at + 128)));
    }
    Reply match = peer->command({0x03});
    ASSERT_EQ(match.contents.size(), 3u);
    EXPECT_EQ(match.contents[0], 0x00);
    EXPECT_EQ(match.contents[1] * 256 + match.contents[2],
              sim::MatchScore(server.featureBuffer(1), stored));
    EXPECT_GE(match.contents[1] * 256 + match.contents[2],
              sim::MatchThresholdOf(sim::kDefaultSecurityLevel));

    server.forceScore(79);
    EXPECT_EQ(peer->command({0x03}).contents, (Bytes{0x00, 0x00, 79}));
}

TEST_F(Served, TheImageArrivesInFramesOfTheChosenSize) {
    server.placeFinger(9);
    ASSERT_EQ(peer->command({0x01}).contents, Bytes{0x00});
    for (size_t chunk : {64u, 256u}) {
        ASSERT_TRUE(server.setChunkSize(chunk));
        peer->sendCommand({0x0A});
        std::vector<Reply> frames = FramesUntilQuiet(*peer);
        ASSERT_EQ(frames.size(), 1 + sim::kPackedImageSize / chunk) << chunk;
        Bytes image;
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].verified);
            image.insert(image.end(), frames[i].contents.begin(), frames[i].contents.end());
        }
        EXPECT_EQ(frames.back().packetId, PacketId::EndData);
        EXPECT_EQ(image, sim::PackedFingerImage(9)) << chunk;
    }
}

TEST_F(Served, FingerControlsAndTheCaptureCount) {
    server.setAutoFinger(2);
    EXPECT_EQ(peer->command({0x01}).contents, Bytes{sim::kSuccess});
    EXPECT_EQ(peer->command({0x01}).contents, Bytes{sim::kNoFinger});
    server.setFingerScript({{4, 2, 2}});
    EXPECT_EQ(peer->command({0x01}).contents, Bytes{sim::kNoFinger});
    EXPECT_EQ(peer->command({0x01}).contents, Bytes{sim::kSuccess});
    server.liftFinger();
    EXPECT_EQ(peer->command({0x01}).contents, Bytes{sim::kNoFinger});
    EXPECT_EQ(server.captures(), 5u);
}

TEST_F(Served, ThePageControlCommandKnowsTheLibrarysSize) {
    struct {
        size_t library;
        const char* command;
        const char* reply;
    } rows[] = {
        {1000, "page 999", "ok stored"},    {1000, "page 1000", "error page is 0 to 999"},
        {10, "page 9", "ok stored"},        {10, "page 10", "error page is 0 to 9"},
        {1, "page 0", "ok stored"},         {1, "page 1", "error page is 0 to 0"},
        {65536, "page 65535", "ok stored"}, {65536, "page 65536", "error page is 0 to 65535"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.library) + " pages, " + row.command);
        ASSERT_TRUE(server.setLibrarySize(row.library));
        server.storePage(row.library - 1, Bytes(512, 0x5A));
        bool quit = false;
        EXPECT_EQ(sim::RunControlCommand(server, row.command, &quit), row.reply);
    }
}

TEST_F(Served, PasswordAndParameterFourAreReadableAndSettable) {
    server.setPassword({'q', 'm', 't', 'z'});
    EXPECT_EQ(peer->command(kVerifyZero).contents, Bytes{sim::kWrongPassword});
    EXPECT_EQ(peer->command({0x13, 'q', 'm', 't', 'z'}).contents, Bytes{0x00});
    EXPECT_EQ(peer->command({0x12, 0, 0, 0, 0}).contents, Bytes{0x00});
    EXPECT_EQ(server.password(), (sim::Password{0, 0, 0, 0}));
    EXPECT_EQ(peer->command({0x0E, 0x04, 0x0C}).contents, Bytes{0x00});
    EXPECT_EQ(server.baudCode(), 12);
}

// Faults, as the host sees them.

TEST_F(Served, NoReplyFaultSilencesOnlyItsCommandAndOnlyAsOftenAsArmed) {
    Arm(sim::FaultKind::NoReply, 0x13, sim::kDefaultValue, 2);
    EXPECT_EQ(peer->command({0x0D}).frame, kAckFrame) << "another command was silenced";
    EXPECT_TRUE(peer->command(kVerifyZero, 400).frame.empty());
    EXPECT_TRUE(peer->command(kVerifyZero, 400).frame.empty());
    EXPECT_EQ(peer->command(kVerifyZero).frame, kAckFrame);
}

TEST_F(Served, NoiseFaultSendsBytesBeforeTheFrame) {
    Arm(sim::FaultKind::Noise, sim::kAnyCommand, 5);
    peer->sendCommand(kVerifyZero);
    Bytes expected = {0x00, 0x12, 0xEF, 0x55, 0xA5};
    expected.insert(expected.end(), kAckFrame.begin(), kAckFrame.end());
    EXPECT_EQ(peer->readUntilQuiet(300), expected);
    EXPECT_EQ(peer->command(kVerifyZero).frame, kAckFrame);
    EXPECT_EQ(peer->skipped(), 0u);
}

TEST_F(Served, BadChecksumFaultSpoilsTheChecksumOnly) {
    Arm(sim::FaultKind::BadChecksum, 0x13);
    Reply reply = peer->command(kVerifyZero);
    Bytes expected = kAckFrame;
    expected.back() ^= 0x01;
    EXPECT_EQ(reply.frame, expected);
    EXPECT_FALSE(reply.verified);
}

TEST_F(Served, SplitFaultSendsTheFrameInPiecesWithPauses) {
    Arm(sim::FaultKind::Split, 0x13, 400);
    peer->sendCommand(kVerifyZero);
    auto reads = peer->readTimed(1000);
    // Three pieces: EF, the next 7 bytes of the Header, the rest; each after a pause.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].second, Bytes{0xEF});
    EXPECT_EQ(reads[1].second, Bytes(kAckFrame.begin() + 1, kAckFrame.begin() + 8));
    EXPECT_EQ(reads[2].second, Bytes(kAckFrame.begin() + 8, kAckFrame.end()));
    EXPECT_GE(reads[1].first - reads[0].first, 300);
    EXPECT_GE(reads[2].first - reads[1].first, 300);
}

TEST_F(Served, WrongPacketIdFaultReplacesTheAcksId) {
    Arm(sim::FaultKind::WrongPacketId, 0x13);
    Reply reply = peer->command(kVerifyZero);
    EXPECT_TRUE(reply.verified);
    EXPECT_EQ(reply.packetId, PacketId::EndData);
    EXPECT_EQ(reply.contents, Bytes{0x00});
    Arm(sim::FaultKind::WrongPacketId, 0x13, 2);
    EXPECT_EQ(peer->command(kVerifyZero).packetId, PacketId::Data);
}

TEST_F(Served, CodeFaultRefusesTheCommandWithoutCarryingItOut) {
    Capture(3);
    Arm(sim::FaultKind::Code, 0x06, 9);
    EXPECT_EQ(peer->command({0x06, 0x01, 0x00, 0x02}).contents, Bytes{9});
    EXPECT_FALSE(server.pageStored(2));
    EXPECT_EQ(peer->command({0x06, 0x01, 0x00, 0x02}).contents, Bytes{0});
    EXPECT_TRUE(server.pageStored(2));
    Arm(sim::FaultKind::Code, 0x08, 4);
    peer->sendCommand({0x08, 0x01});
    std::vector<Reply> frames = FramesUntilQuiet(*peer);
    ASSERT_EQ(frames.size(), 1u) << "data frames after a refusal";
    EXPECT_EQ(frames[0].contents, Bytes{4});
}

TEST_F(Served, StopStreamFaultLeavesOutTheEndFrame) {
    Capture(3);
    Arm(sim::FaultKind::StopStream, 0x08);
    peer->sendCommand({0x08, 0x01});
    std::vector<Reply> frames = FramesUntilQuiet(*peer);
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].packetId, PacketId::Data);
}

TEST_F(Served, OversizeStreamFaultCarriesMoreThanTheHostHolds) {
    Capture(3);
    // By default twice the data and one frame more: past 512 bytes, and past the 73,728 bytes
    // that hold an expanded image; or exactly `value` bytes more.
    Arm(sim::FaultKind::OversizeStream, sim::kAnyCommand, sim::kDefaultValue, 2);
    Arm(sim::FaultKind::OversizeStream, 0x08, 1, 1);
    struct Case {
        Bytes command;
        size_t dataBytes;
    } cases[] = {{{0x08, 0x01}, 2 * 512 + 128}, {{0x0A}, 2 * 36864 + 128}, {{0x08, 0x01}, 513}};
    for (const Case& c : cases) {
        ASSERT_TRUE(peer->sendCommand(c.command));
        std::vector<Reply> frames = FramesUntilQuiet(*peer);
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(DataBytes(frames), c.dataBytes);
        EXPECT_EQ(frames.back().packetId, PacketId::EndData);
        for (size_t i = 1; i + 1 < frames.size(); ++i)
            EXPECT_EQ(frames[i].packetId, PacketId::Data);
    }
}

TEST_F(Served, AckInStreamFaultPutsAnAckBetweenTheDataFrames) {
    Capture(3);
    Arm(sim::FaultKind::AckInStream, 0x08, 1);
    peer->sendCommand({0x08, 0x01});
    std::vector<Reply> frames = FramesUntilQuiet(*peer);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].contents, Bytes{0x00});
    EXPECT_EQ(frames[1].packetId, PacketId::Data);
    EXPECT_EQ(frames[2].packetId, PacketId::Ack);
    EXPECT_EQ(frames[2].contents, Bytes{0x01});
    EXPECT_EQ(frames[5].packetId, PacketId::EndData);
    EXPECT_EQ(DataBytes(frames), 512u) << "the Ack's byte takes a data byte's place";
}

TEST_F(Served, DelayFaultHoldsTheReplyBack) {
    Arm(sim::FaultKind::Delay, 0x13, 500);
    auto start = steady_clock::now();
    EXPECT_EQ(peer->command(kVerifyZero, 3000).frame, kAckFrame);
    EXPECT_GE(steady_clock::now() - start, milliseconds(500));
    server.clearFaults();
    Arm(sim::FaultKind::Delay, 0x13, 500);
    server.clearFaults();
    start = steady_clock::now();
    EXPECT_EQ(peer->command(kVerifyZero).frame, kAckFrame);
    EXPECT_LT(steady_clock::now() - start, milliseconds(400)) << "cleared faults still apply";
}

TEST_F(Served, IndexFlipShowsOnePageTheOtherWayRoundInTheIndexTableOnly) {
    server.storePage(5, sim::FingerTemplate(1, 1));
    sim::Fault flip;
    std::string reason;
    ASSERT_TRUE(sim::ParseFault("index-flip value=261", &flip, &reason)) << reason;
    EXPECT_EQ(flip.command, 0x1F) << "it applies to ReadIndexTable alone";
    flip.times = 2;
    server.armFault(flip);
    sim::Fault occupied = flip;
    occupied.value = 5;
    occupied.times = 1;
    // Page 261 lies in table page 1; page 5, stored, in table page 0.
    Reply table = peer->command({0x1F, 1});
    ASSERT_EQ(table.contents.size(), 33u);
    EXPECT_EQ(table.contents[1], 1 << 5) << "empty page 261 shown occupied";
    EXPECT_EQ(peer->command({0x07, 1, 0x01, 0x05}).contents, Bytes{sim::kPageEmpty});
    server.clearFaults();
    server.armFault(occupied);
    EXPECT_EQ(peer->command({0x1F, 0}).contents[1], 0) << "stored page 5 shown empty";
    EXPECT_EQ(peer->command({0x1F, 0}).contents[1], 1 << 5) << "used up";
}

TEST_F(Served, ASilentModuleAnswersNothingButStillCountsCaptures) {
    server.setSilent(true);
    EXPECT_TRUE(peer->command({0x01}, 400).frame.empty());
    EXPECT_TRUE(peer->command(kVerifyZero, 400).frame.empty());
    EXPECT_EQ(server.captures(), 1u);
    server.setSilent(false);
    EXPECT_EQ(peer->command(kVerifyZero).frame, kAckFrame);
}

// Robustness: what is not a verified frame is never answered and never hides the next command.

TEST_F(Served, GarbageBrokenAndOversizeFramesAreNeverAnswered) {
    Bytes verify = Frame(PacketId::Command, kVerifyZero);
    Bytes badChecksum = verify;
    badChecksum.back() ^= 0x40;
    std::vector<Bytes> junk = {
        {0x00, 0xFF, 0x12, 0xEF, 0x00, 0x01},
        {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x13, 0x00},  // Length 65,535
        {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00},              // Length 0
        Bytes(verify.begin(), verify.begin() + 12),                          // broken off
        badChecksum,
        Frame(PacketId::Data, {1, 2, 3}),  // data without a WriteFeatures
        Frame(PacketId::Ack, {0x00}),
    };
    uint32_t state = 7;
    Bytes noise(2000);
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    junk.push_back(noise);
    for (const Bytes& bytes : junk)
        ASSERT_TRUE(peer->write(bytes));
    EXPECT_TRUE(peer->readUntilQuiet(400).empty()) << "answered out of turn";
    // The next command is answered once, whatever false Header still waits for its bytes.
    EXPECT_EQ(peer->command(kVerifyZero).frame, kAckFrame);
    EXPECT_TRUE(peer->readUntilQuiet(300).empty());
    EXPECT_EQ(server.receivedFrames().size(), 3u);  // the data frame, the host's Ack, the command
}

TEST_F(Served, ACommandDrippingInByteByByteIsAnswered) {
    Bytes verify = Frame(PacketId::Command, kVerifyZero);
    for (uint8_t byte : verify) {
        ASSERT_TRUE(peer->write({byte}));
        std::this_thread::sleep_for(milliseconds(15));
    }
    EXPECT_EQ(peer->readFrame().frame, kAckFrame);
}

TEST(ServedWithOptions, RecordsFramesToAFileOneHexLineEach) {
    char path[] = "/tmp/quorvel-sim-record-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        sim::ServerOptions options;
        options.recordPath = path;
        sim::ModuleServer server(options);
        ASSERT_TRUE(server.ok());
        HostPeer peer(server.devicePath());
        ASSERT_FALSE(peer.command({0x01}).frame.empty());
        ASSERT_FALSE(peer.command({0x0E, 0x04, 0x0C}).frame.empty());
    }
    std::ifstream file(path);
    std::string first, second, more;
    std::getline(file, first);
    std::getline(file, second);
    EXPECT_EQ(first, "EF 01 FF FF FF FF 01 00 03 01 00 05");
    EXPECT_EQ(second, "EF 01 FF FF FF FF 01 00 05 0E 04 0C 00 24");
    EXPECT_FALSE(std::getline(file, more));
    std::remove(path);
}

TEST(ServedWithOptions, ARecordFileThatCannotBeOpenedIsAnError) {
    sim::ServerOptions options;
    options.recordPath = "/nonexistent-folder/record.txt";
    sim::ModuleServer server(options);
    EXPECT_FALSE(server.ok());
    EXPECT_FALSE(server.error().empty());
}

TEST(ServedWithOptions, ServesASerialDeviceGivenByPath) {
    // The slave of a pseudo-terminal stands in for the device; the test plays the host on the
    // master side.
    sim::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    sim::ServerOptions options;
    options.device = line.slavePath();
    options.baud = 115200;
    auto server = std::make_unique<sim::ModuleServer>(options);
    ASSERT_TRUE(server->ok()) << server->error();
    EXPECT_EQ(server->devicePath(), line.slavePath());
    ASSERT_TRUE(line.write(Frame(PacketId::Command, kVerifyZero)));
    EXPECT_EQ(line.readExactly(kAckFrame.size(), 3000), kAckFrame);

    // After a rate switch the device runs at the new rate, once the acknowledgement is out.
    ASSERT_TRUE(line.write(Frame(PacketId::Command, {0x0E, 4, 6})));
    EXPECT_EQ(line.readExactly(kAckFrame.size(), 3000), kAckFrame);
    ASSERT_TRUE(server->waitForHandledFrames(2, 3000));
    termios settings{};
    ASSERT_EQ(tcgetattr(line.masterFd(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B57600));

    // The module holds its device for itself while it serves it, and lets it go at the end.
    sim::ModuleServer second(options);
    EXPECT_FALSE(second.ok());
    EXPECT_NE(second.error().find(line.slavePath() + ": in use by another program ("),
              std::string::npos)
        << second.error();
    server.reset();
    int marked = 1;
    int watcher = open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &marked), 0);
    close(watcher);
    EXPECT_EQ(marked, 0) << "the module left its exclusive mark on the device";
    EXPECT_TRUE(sim::ModuleServer(options).ok());

    options.baud = 12345;
    sim::ModuleServer badRate(options);
    EXPECT_FALSE(badRate.ok());
    EXPECT_EQ(badRate.error(), line.slavePath() + ": the system takes no rate of 12345 baud");
}

// A module served with options of its own, and the host on its pseudo-terminal at 57600.
struct ServedWith {
    explicit ServedWith(const sim::ServerOptions& options)
        : server(options), peer(server.devicePath()) {}
    sim::ModuleServer server;
    HostPeer peer;
};

// On a pseudo-terminal the module hears the host only while the host's side is set to the
// module's rate, which a successful SetSystemParameter changes after its acknowledgement.
TEST(ServedWithOptions, TheModuleHearsOnlyItsOwnRateAndTheRateSwitchIsReal) {
    sim::ServerOptions options;
    options.matchHostRate = true;
    ServedWith served(options);
    sim::ModuleServer& server = served.server;
    HostPeer& peer = served.peer;
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00});
    ASSERT_TRUE(peer.setRate(B115200));
    EXPECT_TRUE(peer.command(kVerifyZero, 300).frame.empty()) << "heard at another rate";

    ASSERT_TRUE(peer.setRate(B57600));
    EXPECT_EQ(peer.command({0x0E, 4, 12}).contents, Bytes{0x00}) << "acknowledged at the old rate";
    EXPECT_EQ(server.lineBaud(), 115200);
    EXPECT_TRUE(peer.command(kVerifyZero, 300).frame.empty()) << "the old rate still heard";
    ASSERT_TRUE(peer.setRate(B115200));
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00});
    // A refused switch changes nothing.
    EXPECT_EQ(peer.command({0x0E, 4, 13}).contents, Bytes{sim::kBadParameter});
    EXPECT_EQ(server.lineBaud(), 115200);
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00});
}

// Pacing follows a rate switch: a template upload takes half as long at twice the rate.
TEST(ServedWithOptions, PacingFollowsTheRateSwitch) {
    sim::ServerOptions options;
    options.paceBaud = 57600;
    ServedWith served(options);
    HostPeer& peer = served.peer;
    served.server.setFeatureBuffer(1, sim::FingerTemplate(1, 1));
    auto upload = [&] {
        auto start = steady_clock::now();
        peer.sendCommand({0x08, 0x01});
        for (int frame = 0; frame < 5; ++frame)
            EXPECT_FALSE(peer.readFrame().frame.empty());
        return steady_clock::now() - start;
    };
    auto lineTime = sim::LinePacer::LineTime(12 + 4 * (128 + 11), 57600);
    EXPECT_GE(upload(), lineTime);
    ASSERT_EQ(peer.command({0x0E, 4, 12}).contents, Bytes{0x00});
    auto faster = upload();
    EXPECT_GE(faster, lineTime / 2);
    EXPECT_LT(faster, lineTime * 3 / 4);
}

// A capture takes the time it is given, with or without a finger, and a finger that arrives while
// it runs is seen.
TEST(ServedWithOptions, ACaptureTakesItsTimeAndSeesAFingerPlacedMeanwhile) {
    sim::ServerOptions options;
    options.captureMs = 300;
    ServedWith served(options);
    sim::ModuleServer& server = served.server;
    HostPeer& peer = served.peer;
    auto start = steady_clock::now();
    EXPECT_EQ(peer.command({0x01}).contents, Bytes{sim::kNoFinger});
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00}) << "other commands wait";

    start = steady_clock::now();
    peer.sendCommand({0x01});
    std::this_thread::sleep_for(milliseconds(100));
    server.placeFinger(2, sim::FingerCondition::Dry);
    EXPECT_EQ(peer.readFrame().contents, Bytes{0x00});
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
    EXPECT_EQ(server.lastImage(), sim::PackedFingerImage(2, 1, sim::FingerCondition::Dry));
    // Only a bound against a capture that never ends: growing a first print takes its time on a
    // busy machine under the sanitizers.
    EXPECT_LT(steady_clock::now() - start, milliseconds(10000));
}

// Pacing: the whole transfer takes what 11 bit times per byte allow at the chosen rate. The lower
// bound is the contract; the upper one is generous, only to catch a schedule that drifts.
TEST(ServedWithOptions, PacingHoldsATransferToTheLineRate) {
    struct Case {
        int baud;
        Bytes command;
        size_t lineBytes;  // the Ack frame and every data frame
    } cases[] = {
        {9600, {0x08, 0x01}, 12 + 4 * (128 + 11)},
        {230400, {0x0A}, 12 + 288 * (128 + 11)},
    };
    for (const Case& c : cases) {
        sim::ServerOptions options;
        options.paceBaud = c.baud;
        sim::ModuleServer server(options);
        ASSERT_TRUE(server.ok());
        HostPeer peer(server.devicePath());
        server.placeFinger(1);
        ASSERT_EQ(peer.command({0x01}).contents, Bytes{0});
        ASSERT_EQ(peer.command({0x02, 0x01}).contents, Bytes{0});

        auto start = steady_clock::now();
        peer.sendCommand(c.command);
        std::vector<Reply> frames;
        size_t bytes = 0;
        for (Reply reply = peer.readFrame(); !reply.frame.empty(); reply = peer.readFrame()) {
            bytes += reply.frame.size();
            frames.push_back(reply);
            if (reply.packetId == PacketId::EndData)
                break;
        }
        auto elapsed = steady_clock::now() - start;
        ASSERT_EQ(bytes, c.lineBytes);
        auto lineTime = sim::LinePacer::LineTime(c.lineBytes, c.baud);
        EXPECT_GE(elapsed, lineTime) << c.baud;
        EXPECT_LE(elapsed, lineTime * 2 + milliseconds(500)) << c.baud;
    }
}

// Paced, the module hears the host's bytes no faster than the line carries them either, though
// the pseudo-terminal hands them over at once: ten commands written in one go are answered, the
// last of them, no sooner than the line could have brought them all and taken its answer back.
TEST(ServedWithOptions, PacingHoldsWhatTheHostSendsToTheLineRateToo) {
    enum { COMMANDS = 10, BAUD = 9600 };
    sim::ServerOptions options;
    options.paceBaud = BAUD;
    sim::ModuleServer server(options);
    ASSERT_TRUE(server.ok());
    HostPeer peer(server.devicePath());
    Bytes burst;
    for (int i = 0; i < COMMANDS; ++i) {
        Bytes frame = Frame(PacketId::Command, kVerifyZero);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    auto start = steady_clock::now();
    ASSERT_TRUE(peer.write(burst));
    Reply first = peer.readFrame();
    auto firstAt = steady_clock::now() - start;
    for (int i = 1; i < COMMANDS; ++i)
        ASSERT_EQ(peer.readFrame().contents, Bytes{0x00}) << i;
    auto lastAt = steady_clock::now() - start;
    EXPECT_EQ(first.contents, Bytes{0x00});
    // The first command whole, then its answer; every command, then the last answer.
    EXPECT_GE(firstAt, sim::LinePacer::LineTime(burst.size() / COMMANDS + 12, BAUD));
    EXPECT_GE(lastAt, sim::LinePacer::LineTime(burst.size() + 12, BAUD));
    EXPECT_LE(lastAt, sim::LinePacer::LineTime(burst.size() + 12, BAUD) * 2 + milliseconds(500));
    EXPECT_EQ(server.receivedFrameCount(), static_cast<uint64_t>(COMMANDS));
}

}  // namespace

namespace {

// A host that sends far faster than the module answers, and reads nothing meanwhile: the module
// hears every frame (and counts it) but keeps only so many waiting, as a module does; the rest are
// dropped unanswered, and it answers the next command at once.
TEST_F(Served, AFloodOfCommandsIsHeardButOnlySoManyWaitForAnAnswer) {
    const size_t flood = 50000;
    Bytes frames;
    Bytes one = Frame(PacketId::Command, kVerifyZero);
    for (size_t i = 0; i < flood; ++i)
        frames.insert(frames.end(), one.begin(), one.end());
    ASSERT_TRUE(peer->write(frames));
    size_t answered = peer->readUntilQuiet(300).size() / kAckFrame.size();
    EXPECT_LT(answered, flood / 2) << "every frame of the flood waited for its answer";
    EXPECT_TRUE(server.waitForHandledFrames(flood, 3000));
    EXPECT_EQ(server.receivedFrameCount(), flood);
    EXPECT_EQ(peer->command(kVerifyZero).frame, kAckFrame);
}

}  // namespace
