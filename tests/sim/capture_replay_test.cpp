// The module's capture (--pcap) and its replay (--replay): a session recorded from the module,
// with noise, a bad checksum, a delay, a stream and a rate change, is served again to a host that
// says the same, byte for byte and at the recorded rates; the first frame that differs ends the
// replay with both frames decoded.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "capture/pcapng_blocks.h"
#include "sim/capture_replay.h"
#include "sim/fingers/templates.h"
#include "sim/module_server.h"
#include "tests/sim/host_peer.h"
#include "tests/support/capture_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using host_peer::Bytes;
using host_peer::Frame;
using host_peer::HostPeer;
using Clock = std::chrono::steady_clock;

const Bytes kVerifyZero = {0x13, 0, 0, 0, 0};
const Bytes kLoadPage1 = {0x07, 0x02, 0x00, 0x01};
const Bytes kLoadPage2 = {0x07, 0x02, 0x00, 0x02};
const Bytes kReadFeatures = {0x08, 0x01};
const Bytes kSet115200 = {0x0E, 0x04, 0x0C};
// A reply is whole once the line has been quiet this long.
enum { kQuietMs = 150 };

// What the host heard after each command, and how long the slowest reply took to begin.
struct Heard {
    std::vector<Bytes> replies;
    long delayedReplyMs = 0;
};

// The session: the same commands against a module or its replay. The recording delays the reply
// to the second command (which also has a bad checksum) by 100 ms.
Heard Session(const std::string& device) {
    HostPeer host(device);
    EXPECT_TRUE(host.ok());
    Heard heard;
    auto say = [&](const Bytes& command) {
        Clock::time_point sent = Clock::now();
        EXPECT_TRUE(host.sendCommand(command));
        Bytes reply = host.readUntilQuiet(kQuietMs);
        heard.replies.push_back(reply);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    };
    say(kVerifyZero);
    // readUntilQuiet ends kQuietMs after the last byte: the time until the first byte is the rest.
    heard.delayedReplyMs = say(kLoadPage1) - kQuietMs;
    say(kLoadPage1);
    say(kReadFeatures);
    say(kSet115200);
    EXPECT_TRUE(host.setRate(B115200));
    say(kVerifyZero);
    return heard;
}

class CaptureReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
        capturePath = folder + "/module.pcapng";
    }

    // Records the session from the module with its faults; what the host heard.
    Heard Record() {
        sim::ServerOptions options;
        options.capturePath = capturePath;
        options.matchHostRate = true;
        sim::ModuleServer module(options);
        EXPECT_TRUE(module.ok()) << module.error();
        module.storePage(1, sim::EnrolledTemplate(1));
        module.setFeatureBuffer(1, sim::EnrolledTemplate(2));
        module.armFault({sim::FaultKind::Noise, 0x13, 1, 3});
        module.armFault({sim::FaultKind::BadChecksum, 0x07, 1, sim::kDefaultValue});
        module.armFault({sim::FaultKind::Delay, 0x07, 1, 100});
        Heard heard = Session(module.devicePath());
        heardByModule = module.receivedFrames();
        return heard;
    }

    std::shared_ptr<sim::CaptureReplay> LoadReplay() {
        auto replay = std::make_shared<sim::CaptureReplay>();
        std::string error;
        EXPECT_TRUE(replay->load(capturePath, &error)) << error;
        return replay;
    }

    std::unique_ptr<sim::ModuleServer> Replaying(std::shared_ptr<sim::CaptureReplay> replay) {
        sim::ServerOptions options;
        options.matchHostRate = true;
        options.replay = replay;
        options.replayFollowsRate = true;
        options.baud = replay->expectedRate();
        auto server = std::make_unique<sim::ModuleServer>(options);
        EXPECT_TRUE(server->ok()) << server->error();
        return server;
    }

    ScratchFolder scratch{"replay-test"};
    std::string folder;
    std::string capturePath;
    std::vector<Bytes> heardByModule;
};

TEST_F(CaptureReplay, WhatTheModuleHeardAndSaidIsServedAgainByteForByte) {
    Heard recorded = Record();
    // The capture: what the module heard and said, in time order, at both rates.
    ParsedCapture capture;
    std::string error;
    ASSERT_TRUE(ReadCapture(capturePath, &capture, &error)) << error;
    ASSERT_EQ(capture.interfaces.size(), 2u);
    EXPECT_EQ(capture.interfaces[0].bitsPerSecond, 57600u);
    EXPECT_EQ(capture.interfaces[1].bitsPerSecond, 115200u);

    std::vector<Bytes> fromHost;
    bool noise = false, badChecksum = false;
    uint64_t lastUs = 0;
    for (const CaptureRecord& record : capture.records) {
        EXPECT_GE(record.timeUs, lastUs) << "records out of time order";
        lastUs = record.timeUs;
        if (record.direction == HOST_TO_MODULE)
            fromHost.push_back(record.bytes);
        noise = noise || (record.direction == MODULE_TO_HOST && record.bytes.size() == 3);
        badChecksum = badChecksum || (record.errors & RECORD_CHECKSUM_ERROR);
    }
    EXPECT_EQ(fromHost, heardByModule);
    EXPECT_TRUE(noise) << "the noise before the first reply is not a record of its own";
    EXPECT_TRUE(badChecksum) << "the reply with a bad checksum is not marked";
    // The acknowledgement of the new rate went out at the old one; the next frames are on the new.
    EXPECT_EQ(capture.records.back().interfaceId, 1u);

    // The replay, to a host that says the same.
    std::shared_ptr<sim::CaptureReplay> replay = LoadReplay();
    EXPECT_EQ(replay->expectedRate(), 57600);
    std::unique_ptr<sim::ModuleServer> replaying = Replaying(replay);
    Heard replayed = Session(replaying->devicePath());
    ASSERT_EQ(replayed.replies.size(), recorded.replies.size());
    for (size_t i = 0; i < replayed.replies.size(); ++i)
        EXPECT_EQ(replayed.replies[i], recorded.replies[i]) << "reply to command " << i + 1;
    // Only a lower bound: a loaded machine may make any reply later, none earlier.
    EXPECT_GE(replayed.delayedReplyMs, 80) << "the recorded delay of 100 ms was not kept";
    EXPECT_EQ(replaying->replayDivergence(), "");
    EXPECT_TRUE(replay->complete());
}

TEST_F(CaptureReplay, TheFirstFrameThatDiffersEndsTheReplayAndIsShownDecoded) {
    {
        sim::ServerOptions options;
        options.capturePath = capturePath;
        sim::ModuleServer module(options);
        module.storePage(1, sim::EnrolledTemplate(1));
        HostPeer host(module.devicePath());
        ASSERT_EQ(host.command(kVerifyZero).contents, Bytes{0x00});
        ASSERT_EQ(host.command(kLoadPage1).contents, Bytes{0x00});
    }
    std::shared_ptr<sim::CaptureReplay> replay = LoadReplay();
    std::unique_ptr<sim::ModuleServer> replaying = Replaying(replay);
    HostPeer host(replaying->devicePath());
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.command(kVerifyZero).contents, Bytes{0x00});
    EXPECT_TRUE(host.command(kLoadPage2, 500).frame.empty()) << "a frame that differs is answered";
    std::string divergence = replaying->replayDivergence();
    EXPECT_NE(divergence.find("frame 2 of 2 differs"), std::string::npos) << divergence;
    EXPECT_NE(divergence.find("expected > EF 01 FF FF FF FF 01 00 06 07 02 00 01 00 11  | "
                              "LoadTemplate(buffer 2, page 1)"),
              std::string::npos)
        << divergence;
    EXPECT_NE(divergence.find("arrived  > EF 01 FF FF FF FF 01 00 06 07 02 00 02 00 12  | "
                              "LoadTemplate(buffer 2, page 2)"),
              std::string::npos)
        << divergence;
    // From there on nothing is answered, not even the frame the capture expected.
    EXPECT_TRUE(host.command(kLoadPage1, 500).frame.empty());
    EXPECT_EQ(replay->matched(), 1u);
}

TEST_F(CaptureReplay, FieldsToIgnoreMayHoldOtherValuesAndNothingElseMay) {
    const Bytes loadBuffer1Page2 = {0x07, 0x01, 0x00, 0x02};
    {
        sim::ServerOptions options;
        options.capturePath = capturePath;
        sim::ModuleServer module(options);
        module.storePage(1, sim::EnrolledTemplate(1));
        HostPeer host(module.devicePath());
        ASSERT_EQ(host.command(kVerifyZero).contents, Bytes{0x00});
        ASSERT_EQ(host.command(kLoadPage1).contents, Bytes{0x00});
        ASSERT_EQ(host.command(kLoadPage1).contents, Bytes{0x00});
    }
    std::shared_ptr<sim::CaptureReplay> replay = LoadReplay();
    replay->ignoreFields({FIELD_PAGE, FIELD_PASSWORD});
    std::unique_ptr<sim::ModuleServer> replaying = Replaying(replay);
    HostPeer host(replaying->devicePath());
    ASSERT_TRUE(host.ok());
    // Another password and another page: answered as the capture's were.
    EXPECT_EQ(host.command({0x13, 0x71, 0x6D, 0x74, 0x7A}).contents, Bytes{0x00});
    EXPECT_EQ(host.command(kLoadPage2).contents, Bytes{0x00});
    // Another buffer is not a field to ignore.
    EXPECT_TRUE(host.command(loadBuffer1Page2, 500).frame.empty());
    std::string divergence = replaying->replayDivergence();
    EXPECT_NE(divergence.find("frame 3 of 3 differs"), std::string::npos) << divergence;
    EXPECT_NE(divergence.find("LoadTemplate(buffer 1, page 2)"), std::string::npos) << divergence;
}

TEST_F(CaptureReplay, ACaptureWithoutAFrameFromTheHostIsRefused) {
    Bytes file = SectionHeaderBlock("test");
    Bytes interface = InterfaceDescriptionBlock({"COM3", "", 57600});
    file.insert(file.end(), interface.begin(), interface.end());
    CaptureRecord noise;
    noise.direction = HOST_TO_MODULE;
    noise.bytes = {0x00, 0x12};
    Bytes record = EnhancedPacketBlock(noise);
    file.insert(file.end(), record.begin(), record.end());
    sim::CaptureReplay replay;
    std::string error;
    EXPECT_FALSE(replay.loadBytes(file, &error));
    EXPECT_NE(error.find("no frame from the host"), std::string::npos) << error;
    EXPECT_FALSE(replay.load(folder, &error)) << "a folder was read as a capture";
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A capture written here: a section, one interface, and records of the host and the module.
struct Written {
    Bytes file;
    void add(const Bytes& block) { file.insert(file.end(), block.begin(), block.end()); }
    void record(LineDirection direction, const Bytes& bytes, uint64_t timeUs) {
        CaptureRecord record;
        record.direction = direction;
        record.bytes = bytes;
        record.timeUs = timeUs;
        add(EnhancedPacketBlock(record));
    }
};

const Bytes kAckOk = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A};

Written OneExchange(CaptureInterface interface, uint64_t replyAfterUs = 1000) {
    Written written;
    written.add(SectionHeaderBlock("test"));
    written.add(InterfaceDescriptionBlock(interface));
    written.record(HOST_TO_MODULE, Frame(PacketId::Command, kVerifyZero), 1000000);
    written.record(MODULE_TO_HOST, kAckOk, 1000000 + replyAfterUs);
    return written;
}

TEST_F(CaptureReplay, CapturesItCannotServeAreRefusedAndWhatItServesOtherwiseIsSaid) {
    const CaptureInterface serial = {"COM3", "", 57600};
    // One exchange recorded on an interface at this rate.
    auto AtRate = [&](uint64_t bitsPerSecond) {
        CaptureInterface line = serial;
        line.bitsPerSecond = bitsPerSecond;
        return OneExchange(line).file;
    };
    struct Case {
        const char* name;
        std::function<Bytes()> file;
        const char* says;  // refused with this; warned about when warns
        bool warns;
    } cases[] = {
        {"an Ethernet interface",
         [&] {
             CaptureInterface ethernet = serial;
             ethernet.linkType = 1;
             return OneExchange(ethernet).file;
         },
         "link type 1 (Ethernet)", false},
        {"a section of version 2.0",
         [&] {
             Bytes file = OneExchange(serial).file;
             file[12] = 2;  // major version, little-endian
             return file;
         },
         "version 2.0", false},
        {"a snap length below the captured length",
         [&] {
             Bytes file = OneExchange(serial).file;
             size_t interface = SectionHeaderBlock("test").size();
             file[interface + 12] = 8;  // snaplen 8, below the 16 bytes of the host's frame
             return file;
         },
         "more than its interface's snap length of 8", false},
        {"1 baud", [&] { return AtRate(1); }, "runs at 1 baud, a rate no serial port runs at",
         false},
        {"5,000,000 baud", [&] { return AtRate(5000000); }, "a rate no serial port runs at", false},
        {"12,345 baud", [&] { return AtRate(12345); },
         "12,345 baud, which no standard rate code names", true},
        {"a reply 10^9 s after its command",
         [&] { return OneExchange(serial, 1000000000ull * 1000000).file; },
         "came more than 60.000 s after the host's frame", true},
    };
    for (const Case& c : cases) {
        sim::CaptureReplay replay;
        std::string error;
        bool loaded = replay.loadBytes(c.file(), &error);
        EXPECT_EQ(loaded, c.warns) << c.name << ": " << error;
        std::string said = error;
        for (const std::string& warning : replay.warnings())
            said += warning;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    }
}

TEST_F(CaptureReplay, AReplyLaterThanAnyHostWaitsIsSentAfterTheBoundAndARunEndedBeforeItSaysSo) {
    Written late = OneExchange({"COM3", "", 57600}, 1000000000ull * 1000000);
    auto replay = std::make_shared<sim::CaptureReplay>();
    std::string error;
    ASSERT_TRUE(replay->loadBytes(late.file, &error)) << error;
    std::unique_ptr<sim::ModuleServer> replaying = Replaying(replay);
    HostPeer host(replaying->devicePath());
    ASSERT_TRUE(host.sendCommand(kVerifyZero));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    replaying->stop();
    EXPECT_TRUE(replay->complete());
    EXPECT_EQ(replay->moduleRecords(), 1u);
    EXPECT_EQ(replaying->replayRecordsSent(), 0u) << "the reply went out long before its time";

    sim::CaptureReplay bounded;
    ASSERT_TRUE(bounded.loadBytes(late.file, &error));
    sim::CaptureReplay::Answer answer = bounded.answer(Frame(PacketId::Command, kVerifyZero), 0);
    ASSERT_TRUE(answer.matched);
    ASSERT_EQ(answer.pieces.size(), 1u);
    EXPECT_EQ(answer.pieces[0].pauseMs, 60000u);
}

TEST_F(CaptureReplay, ASlowReplyIsServedWithItsRecordedDelayAlone) {
    // A CaptureImage that the module took a second over; the replaying module, told the same
    // capture time, must not add it again.
    {
        sim::ServerOptions options;
        options.capturePath = capturePath;
        options.captureMs = 1000;
        sim::ModuleServer module(options);
        module.setAutoFinger(1);
        HostPeer host(module.devicePath());
        ASSERT_EQ(host.command({0x01}, 5000).contents, Bytes{0x00});
    }
    // The delay as recorded: from the host's frame to the module's reply.
    ParsedCapture capture;
    std::string error;
    ASSERT_TRUE(ReadCapture(capturePath, &capture, &error)) << error;
    ASSERT_EQ(capture.records.size(), 2u);
    long recordedMs =
        static_cast<long>(capture.records[1].timeUs - capture.records[0].timeUs) / 1000;
    ASSERT_GE(recordedMs, 1000);

    std::shared_ptr<sim::CaptureReplay> replay = LoadReplay();
    sim::ServerOptions options;
    options.replay = replay;
    options.captureMs = 1000;
    sim::ModuleServer replaying(options);
    ASSERT_TRUE(replaying.ok());
    HostPeer host(replaying.devicePath());
    Clock::time_point sent = Clock::now();
    ASSERT_EQ(host.command({0x01}, 5000).contents, Bytes{0x00});
    long tookMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    EXPECT_GE(tookMs, recordedMs - 50);
    EXPECT_LT(tookMs, recordedMs + 700) << "the capture time was added to the recorded delay";
}

TEST_F(CaptureReplay, AFrameThatArrivesBeforeItsRecordedReplyEndsTheReplayAndSaysSo) {
    {
        sim::ServerOptions options;
        options.capturePath = capturePath;
        sim::ModuleServer module(options);
        module.armFault({sim::FaultKind::Delay, 0x13, 1, 500});
        HostPeer host(module.devicePath());
        ASSERT_EQ(host.command(kVerifyZero).contents, Bytes{0x00});
        ASSERT_EQ(host.command(kVerifyZero).contents, Bytes{0x00});
    }
    std::shared_ptr<sim::CaptureReplay> replay = LoadReplay();
    std::unique_ptr<sim::ModuleServer> replaying = Replaying(replay);
    HostPeer host(replaying->devicePath());
    // A host that gives up after 100 ms and sends again.
    EXPECT_TRUE(host.command(kVerifyZero, 100).frame.empty());
    host.command(kVerifyZero, 1000);
    std::string divergence;
    for (int wait = 0; wait < 200 && divergence.empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        divergence = replaying->replayDivergence();
    }
    EXPECT_NE(divergence.find("frame 2 of 2 arrived before its recorded reply to frame 1 had gone "
                              "out"),
              std::string::npos)
        << divergence;
}

}  // namespace
