// What the console says when the line or the port goes wrong: the system's reason for a port that
// does not open, a time-out told from a frame that failed verification, a login glitch asked
// again, slow replies announced, a lost capture reply said, and a device that disappears.
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "tests/cli/cli_fixture.h"
#include "tests/support/fake_ticks.h"
#include "tests/support/port_fixture.h"
#include "tests/support/scripted_peer.h"

namespace {

TEST_F(CliAgainstModule, PortErrorsNameTheSystemsReason) {
    WriteFileBytes(File("plain"), {0x51});
    // Another program holds the device (the link's own open takes the same advisory lock).
    int holder = open(module->devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    struct Case {
        std::vector<std::string> args;
        bool holdDevice;
        const char* message;
    } cases[] = {
        {{"--port", "/dev/null", "handshake"},
         false,
         "/dev/null: not a serial device (Inappropriate ioctl for device)"},
        {{"--port", File("plain"), "handshake"},
         false,
         "not a serial device (a file that is not a device)"},
        {{"--port", "/dev/quorvel-no-such-adapter", "handshake"},
         false,
         "no such device (No such file or directory)"},
        {{"--port", "3", "--baud", "12345", "handshake"},
         false,
         "the system takes no rate of 12345 baud (Invalid argument) - use 57600 or 115200, or "
         "--baud auto"},
        {{"--port", "3", "handshake"},
         true,
         "in use by another program (Resource temporarily unavailable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.holdDevice) {
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        CliRun run = RunCliWith(c.args);
        if (c.holdDevice)
            flock(holder, LOCK_UN);
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    }
    close(holder);
    // The refusals leave the port usable.
    EXPECT_EQ(Run({"handshake"}).exitCode, 0);
}

TEST_F(CliAgainstModule, TimeOutsFailedFramesAndSlowRepliesAreEachSaidForWhatTheyAre) {
    module->storePage(3, EnrolledTemplate(1));
    // 16-second limits pass in one real second; the module's 400 ms delay is 6.4 s on this
    // clock, past the 3 s after which a wait is said.
    fake_ticks::Accelerated fast(16);
    struct Case {
        sim::Fault fault;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{sim::FaultKind::NoReply, 0x0C},
         {"delete", "--slot", "2"},
         3,
         "no reply from the module to DeleteTemplates within 16 s"},
        {{sim::FaultKind::BadChecksum, 0x0C},
         {"delete", "--slot", "2"},
         3,
         "the module's reply to DeleteTemplates failed verification (a bad checksum or length)"},
        {{sim::FaultKind::StopStream, 0x0A},
         {"image", "--raw", File("f.raw")},
         3,
         " of 36,864 bytes: no frame came within 16 s"},
        {{sim::FaultKind::StopStream, 0x08},
         {"enroll-template", "--out", File("t.bin")},
         3,
         "the module's ReadFeatures data broke off after 384 of 512 bytes: no frame came within "
         "16 s"},
        {{sim::FaultKind::OversizeStream, 0x0A},
         {"image", "--raw", File("f.raw")},
         3,
         "ReadImage data ran past its 36,864 bytes"},
        // More than an image, but within what RawImage holds: too long, not incomplete.
        {{sim::FaultKind::OversizeStream, 0x0A, 1, 128},
         {"image", "--raw", File("f.raw")},
         3,
         "the image arrived too long: 36992 bytes, where an image has 36864"},
        {{sim::FaultKind::AckInStream, 0x0A, 1, 0x01},
         {"image", "--raw", File("f.raw")},
         3,
         "ReadImage data carried a refusal (an acknowledgement with code 0x01)"},
        {{sim::FaultKind::Delay, 0x0C, 1, 400},
         {"delete", "--slot", "2"},
         0,
         "waiting for the module's reply to DeleteTemplates (up to 16 s)\n"},
        {{sim::FaultKind::Delay, 0x01, 1, 400},
         {"verify", "--slot", "3"},
         0,
         "waiting for a finger on the sensor (up to 160 s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        module->clearFaults();
        module->armFault(c.fault);
        std::vector<std::string> args = {"--port", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    }
}

TEST_F(CliAgainstModule, ALoginGlitchIsAskedAgainAndALostCandidateIsNoRefusal) {
    struct Case {
        sim::Fault fault;
        int exitCode;
        const char* message;
    } cases[] = {
        {{sim::FaultKind::NoReply, 0x13, 1},
         0,
         "no reply to VerifyPassword within 1 s; asking again"},
        {{sim::FaultKind::BadChecksum, 0x13, 1},
         0,
         "the reply to VerifyPassword failed verification (a bad checksum or length); asking "
         "again"},
        // On the real clock: the late reply lands while the second request waits, and answers it.
        {{sim::FaultKind::Delay, 0x13, 1, 1500},
         0,
         "no reply to VerifyPassword within 1 s; asking again"},
        {{sim::FaultKind::NoReply, 0x13, 2},
         3,
         "no valid reply from the module on port 3 (/dev/pts/"},
        {{sim::FaultKind::BadChecksum, 0x13, 2},
         3,
         "got a reply that failed verification (a bad checksum or length), twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        module->clearFaults();
        module->armFault(c.fault);
        module->clearReceivedFrames();
        std::optional<fake_ticks::Accelerated> fast;
        if (c.fault.kind != sim::FaultKind::Delay)
            fast.emplace(16);
        CliRun run = Run({"handshake"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_FALSE(Has(run.err, "refused")) << run.err;
        // One request and one more for the lost reply; no other candidate.
        EXPECT_EQ(Commands(), (std::vector<int>{0x13, 0x13}));
        // The second reply of the delayed case lands before the next case starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The platform's clock plus a jump that the test makes: a capture's 160-second limit passes at
// once, the moment the module has swallowed the capture, while every other limit keeps real time.
std::atomic<uint32_t> jumpedMs{0};
uint32_t ReadJumpedClock() {
    return PlatformTickCount() + jumpedMs.load();
}

TEST_F(CliAgainstModule, ALostCaptureReplyIsSaidAndTheCaptureAskedAgain) {
    module->storePage(3, EnrolledTemplate(1));
    module->armFault({sim::FaultKind::NoReply, 0x01, 1});
    jumpedMs = 0;
    SetTickSource(&ReadJumpedClock);
    std::thread jump([&] {
        for (int wait = 0; wait < 1000 && module->captures() < 1; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        jumpedMs += 161000;
    });
    CliRun run = Run({"verify", "--slot", "3"});
    jump.join();
    SetTickSource(nullptr);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "no reply to CaptureImage within 160 s; asking again\n")) << run.err;
}

TEST_F(CliAgainstModule, ADeviceThatDisappearsInTheMiddleOfAnImageIsAPortFailure) {
    // A module at 57,600 baud: the image takes 7.6 s, so it is pulled out in the middle.
    sim::ServerOptions paced;
    paced.paceBaud = 57600;
    module = std::make_unique<sim::ModuleServer>(paced);
    ASSERT_TRUE(module->ok());
    ASSERT_EQ(SetModulePortDevice(PORT, module->devicePath().c_str()), 1);
    module->setAutoFinger(1);
    auto run = std::async(std::launch::async, [&] {
        return Run({"image", "--raw", File("f.raw")});
    });
    for (int wait = 0; wait < 400; ++wait) {
        std::vector<int> received = Commands();
        if (std::find(received.begin(), received.end(), 0x0A) != received.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto pulled = std::chrono::steady_clock::now();
    module.reset();
    CliRun result = run.get();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pulled).count();
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_TRUE(Has(result.err, ": the device disappeared in the module's ReadImage data after "))
        << result.err;
    EXPECT_TRUE(Has(result.err, "was the adapter unplugged?")) << result.err;
    // Not the 16 s of a reply that never comes.
    EXPECT_LT(seconds, 5.0);
    EXPECT_FALSE(std::filesystem::exists(File("f.raw")));
}

// A module that acknowledges ReadImage and then sends frames without data, each at once, for ever:
// the console gives up once the stream has outlasted its bound at the port's rate, says so, and
// ends with the exit code of data that did not come.
TEST(CliEndlessStream, AnImageStreamThatNeverEndsIsSaidToHaveOutlastedItsBound) {
    sim::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(SetModulePortDevice(6, line.slavePath().c_str()), 1);
    const Bytes ack = FrameOf(PacketId::Ack, {0x00});
    const Bytes empty = FrameOf(PacketId::Data, {});
    Bytes endless = ack;
    // Far more than the bound lets through; an end frame only so that the drain stops at once.
    for (int i = 0; i < 8000; ++i)
        endless.insert(endless.end(), empty.begin(), empty.end());
    endless = Concat(endless, FrameOf(PacketId::EndData, {}));
    ScriptedPeer module(line, {ack, ack, endless});
    // Each reading of the clock moves it on 10 ms: the bound passes after a few hundred frames.
    fake_ticks::Scope ticks(0, 10);
    char folder[] = "/tmp/quorvel-endless-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string raw = std::string(folder) + "/f.raw";
    CliRun run = RunCliWith({"--port", "6", "image", "--raw", raw});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_TRUE(Has(run.err,
                    "the module's ReadImage data did not end within 35 s: 0 of 36,864 "
                    "bytes came"))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(raw));
    std::filesystem::remove_all(folder);
}

}  // namespace
