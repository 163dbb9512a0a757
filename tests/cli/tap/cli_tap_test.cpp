// The tap, the program itself, between a host (runs of quorvel-cli that open and close the tap's
// end each time) and the simulated module: every frame passes both ways unchanged, the module's
// port follows the rate the host sets, each frame is printed and recorded (noise, a bad checksum
// and a silence each get a line), and Ctrl-C or a side that goes away ends it with the side named.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "sim/line/pseudo_terminal.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/capture_file.h"
#include "tests/support/small_disk.h"
#include "tests/cli/cli_program.h"

namespace {

class CliTap : public CliAgainstModule {
  protected:
    void SetUp() override {
        CliAgainstModule::SetUp();
        // The module hears only its own rate, as a module on a wire does.
        sim::ServerOptions options;
        options.matchHostRate = true;
        module = std::make_unique<sim::ModuleServer>(options);
        ASSERT_TRUE(module->ok()) << module->error();
        module->setAutoFinger(1);
        module->storePage(1, EnrolledTemplate(1));
        hostEnd = File("host");
    }
    void TearDown() override {
        if (tap > 0)
            WaitForCliProgram(tap, 0);
        CliAgainstModule::TearDown();
    }

    // Starts the tap between hostPath and the module, and waits until it serves.
    void StartTap(const std::string& hostPath, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"tap", "--link", hostPath};
        args.insert(args.end(), extra.begin(), extra.end());
        tap = StartCliProgram(module->devicePath(), args, File("tap.out"), File("tap.err"));
        ASSERT_GT(tap, 0);
        for (int wait = 0; wait < 500 && !Has(ReadFileText(File("tap.err")), "Ctrl-C ends it");
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Has(ReadFileText(File("tap.err")), "Ctrl-C ends it"))
            << ReadFileText(File("tap.err"));
    }
    int EndOfTap(int seconds) {
        int status = WaitForCliProgram(tap, seconds);
        tap = -1;
        return status;
    }

    std::string hostEnd;
    pid_t tap = -1;
};

TEST_F(CliTap, EveryFramePassesUnchangedAtTheHostsRateAndIsPrintedAndRecorded) {
    module->armFault({sim::FaultKind::BadChecksum, 0x13, 1, sim::kDefaultValue});
    module->armFault({sim::FaultKind::Noise, 0x0E, 1, 3});
    StartTap(hostEnd, {"--pcap", File("tap.pcapng")});
    // Three host sessions, each opening and closing the tap's end; the last at the new rate.
    CliRun identify = RunCliWith({"--port", hostEnd, "identify"});
    EXPECT_EQ(identify.exitCode, 0) << identify.err;
    EXPECT_EQ(RunCliWith({"--port", hostEnd, "set-baud", "115200"}).exitCode, 0);
    // A silence of more than a second has a line of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    CliRun atNewRate = RunCliWith({"--port", hostEnd, "--baud", "115200", "handshake"});
    EXPECT_EQ(atNewRate.exitCode, 0)
        << "the module did not hear the host at 115,200 baud: " << atNewRate.err;
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(5), 130);
    std::vector<sim::Bytes> heard = module->receivedFrames();
    EXPECT_TRUE(Has(ReadFileText(File("tap.err")), "tap ended by Ctrl-C after "));
    struct stat link {};
    EXPECT_NE(lstat(hostEnd.c_str(), &link), 0) << "the tap left its link behind";
    // Its exclusive mark is off the module's port again, for an ordinary user too.
    EXPECT_EQ(
        RunCliWith({"--port", module->devicePath(), "--baud", "115200", "handshake"}).exitCode, 0);

    std::string printed = ReadFileText(File("tap.out"));
    for (const char* line : {
             "> EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B  | VerifyPassword(password 00 "
             "00 00 00)\n",
             "! from the module: rejected frame, checksum 00 0B, computed 00 0A: EF 01 FF FF FF "
             "FF 07 00 03 00 00 0B\n",
             "  | SearchTemplates(buffer 1, from page 0, count ",
             "| ack code 0x00 (ok), page 1, score ",
             "| SetSystemParameter(parameter 4, value 12 (115200 baud))\n",
             "! from the module: dropped 3 bytes while hunting for a header: 00 12 EF\n",
             "! the host set its side to 115200 baud; the module's port follows\n",
             " s without a byte from either side\n",
         }) {
        EXPECT_TRUE(Has(printed, line)) << line << "\nnot in:\n" << printed;
    }

    // The capture: every frame the module heard came through the tap as the host sent it.
    ParsedCapture capture;
    std::string error;
    ASSERT_TRUE(ReadCapture(File("tap.pcapng"), &capture, &error)) << error;
    ASSERT_EQ(capture.interfaces.size(), 2u);
    EXPECT_EQ(capture.interfaces[0].bitsPerSecond, 57600u);
    EXPECT_EQ(capture.interfaces[1].bitsPerSecond, 115200u);
    std::vector<sim::Bytes> fromHost;
    int rejected = 0;
    for (const CaptureRecord& record : capture.records) {
        if (record.direction == HOST_TO_MODULE)
            fromHost.push_back(record.bytes);
        rejected += record.direction == MODULE_TO_HOST && record.errors == RECORD_CHECKSUM_ERROR;
    }
    EXPECT_EQ(fromHost, heard);
    EXPECT_EQ(rejected, 1);
}

// A capture that fills the disk stops on its last whole record and says so at once; the tap goes
// on forwarding, and its exit code says the capture is incomplete.
TEST_F(CliTap, ACaptureThatFillsTheDiskSaysSoAtOnceAndTheTapGoesOn) {
    SmallDisk disk(File("disk"), "8k");
    if (!disk.ready())
        GTEST_SKIP() << "no small file system to fill here (needs root and mount)";
    std::string capture = File("disk/tap.pcapng");
    StartTap(hostEnd, {"--pcap", capture});
    CliRun image = RunCliWith({"--port", hostEnd, "image", "--raw", File("f.raw")});
    EXPECT_EQ(image.exitCode, 0) << image.err;
    std::string notice = "quorvel-cli: tap: the capture " + capture +
                         " stopped recording (No space left on device); the tap goes on";
    EXPECT_TRUE(Has(ReadFileText(File("tap.err")), notice)) << ReadFileText(File("tap.err"));
    CliRun after = RunCliWith({"--port", hostEnd, "handshake"});
    EXPECT_EQ(after.exitCode, 0) << "the tap stopped forwarding: " << after.err;
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(5), 7);
    ParsedCapture parsed;
    std::string error;
    bool whole = ReadCapture(capture, &parsed, &error);
    disk.Unmount();
    EXPECT_TRUE(whole) << error;
    EXPECT_TRUE(Has(ReadFileText(File("tap.err")),
                    "it holds the records before that, and ends on "
                    "a whole one"))
        << ReadFileText(File("tap.err"));
}

TEST_F(CliTap, TheModulesSideGoingAwayEndsTheTapAndIsNamed) {
    StartTap(hostEnd);
    module.reset();
    EXPECT_EQ(EndOfTap(5), 4);
    EXPECT_TRUE(Has(ReadFileText(File("tap.err")), "the module's side went away"))
        << ReadFileText(File("tap.err"));
}

TEST_F(CliTap, BetweenTwoDevicesTheHostsSideGoingAwayEndsTheTapAndIsNamed) {
    // The host on a serial device of its own: here the far end of a second pseudo-terminal.
    sim::PseudoTerminal hostLine;
    ASSERT_TRUE(hostLine.ok());
    StartTap(hostLine.slavePath());
    const sim::Bytes verify = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00,
                               0x07, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B};
    ASSERT_TRUE(hostLine.write(verify));
    EXPECT_EQ(hostLine.readExactly(12, 3000),
              (sim::Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A}));
    hostLine.hangUp();
    EXPECT_EQ(EndOfTap(5), 4);
    EXPECT_TRUE(Has(ReadFileText(File("tap.err")), "the host's side went away"))
        << ReadFileText(File("tap.err"));
}

TEST_F(CliTap, WhatItWouldReplaceOrCannotUseIsRefusedBeforeAnythingPasses) {
    std::ofstream(File("kept")) << "keep me";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"no host end", {"tap"}, "tap needs --link PATH"},
        {"a file at the host's end", {"tap", "--link", File("kept")}, "exists and is not a link"},
        {"a rate to search for", {"--baud", "auto", "tap", "--link", hostEnd}, "not auto"},
        {"a capture in a folder that does not exist",
         {"--pcap", File("none/tap.pcapng"), "tap", "--link", hostEnd},
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--port", module->devicePath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(Has(run.err, c.says)) << c.name << ": " << run.err;
    }
    EXPECT_EQ(ReadFileText(File("kept")), "keep me");
    struct stat link {};
    EXPECT_NE(lstat(hostEnd.c_str(), &link), 0) << "a refused tap left its link behind";
    EXPECT_TRUE(module->receivedFrames().empty());
}

}  // namespace
