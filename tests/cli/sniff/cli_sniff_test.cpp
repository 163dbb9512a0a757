// The listener, the program itself, on a line between a host (runs of quorvel-cli) and the
// simulated module: two receive-only ports get copies of the two directions. Every frame comes out
// in order and with its direction, in the capture as on the line; a rate change is followed on
// both lines, and with auto the rate is found from the frames that decode. It opens its ports
// read-only, never sends, and names a port that goes away.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "capture/line_splitter.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/cli_program.h"
#include "tests/cli/sniff/listened_wire.h"
#include "tests/support/capture_file.h"

namespace {

// One frame as the tests compare it; equality needs both the same direction and the same bytes.
struct Frame {
    LineDirection from;
    std::vector<uint8_t> bytes;
    bool operator==(const Frame& other) const { return from == other.from && bytes == other.bytes; }
};

// Prints "> " for host to module and "< " for the other way, then each byte as two hex digits and
// a space; {HOST_TO_MODULE, {0xEF, 0x01}} prints "> EF 01 ". The buffer of 4 holds "XX " and its
// terminator.
std::ostream& operator<<(std::ostream& out, const Frame& frame) {
    out << (frame.from == HOST_TO_MODULE ? "> " : "< ");
    for (uint8_t byte : frame.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        out << hex;
    }
    return out;
}

// Where two lists of frames part, with the frames around it; empty when they are equal.
std::string FirstDifference(const std::vector<Frame>& got, const std::vector<Frame>& wanted) {
    // Advances while both lists still have a frame and the two match, so at stops at the first
    // mismatch or at the end of the shorter list.
    size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
        ++at;
    // Equal only when both lists ran out together; a list that is a prefix of the other still
    // counts as a difference.
    if (at == got.size() && at == wanted.size())
        return "";
    std::ostringstream text;
    text << "they part at frame " << at << " of " << wanted.size() << " (" << got.size()
         << " came)\n";
    // Shows from two frames before the parting to two after it: at 5 prints frames 3 to 7, and at
    // 0 prints 0 to 2. A list too short for an index prints nothing after its label.
    for (size_t i = at > 2 ? at - 2 : 0; i < at + 3; ++i) {
        text << "  came   " << i << ": ";
        if (i < got.size())
            text << got[i];
        text << "\n  wanted " << i << ": ";
        if (i < wanted.size())
            text << wanted[i];
        text << "\n";
    }
    return text.str();
}

// The frames of what crossed the line, in the order they crossed it.
std::vector<Frame> FramesOf(const std::vector<CrossedBytes>& crossed) {
    // The chunks go in the order the relay kept them, all at time 0, so only their order and
    // direction matter. Pieces that are not frames are left out.
    DuplexSplitter line;
    std::vector<Frame> frames;
    LinePiece piece;
    for (const CrossedBytes& bytes : crossed) {
        line.feed(bytes.from, bytes.bytes.data(), bytes.bytes.size(), 0);
        while (line.next(&piece))
            if (piece.kind == PIECE_FRAME)
                frames.push_back({piece.direction, piece.bytes});
    }
    // Hands out what the splitter still holds after the last chunk, so a frame at the very end is
    // not lost.
    line.finish();
    while (line.next(&piece))
        if (piece.kind == PIECE_FRAME)
            frames.push_back({piece.direction, piece.bytes});
    return frames;
}

// Puts a ListenedWire between the host programs and the simulated module. Host runs open
// wire->hostPath(), and the listener reads the wire's two copies.
class CliSniff : public CliAgainstModule {
  protected:
    void SetUp() override {
        CliAgainstModule::SetUp();
        module->storePage(1, EnrolledTemplate(1));
        wire = std::make_unique<ListenedWire>(module->devicePath());
        ASSERT_TRUE(wire->ok());
    }
    void TearDown() override {
        // Runs before the wire is reset, so a listener that a failed test left running is waited
        // for while its ports still exist.
        if (listener > 0)
            WaitForCliProgram(listener, 0);
        wire.reset();
        CliAgainstModule::TearDown();
    }

    // Starts the listener on the wire's copies, and waits until it listens.
    void StartListener(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {
            "sniff",  "--host-rx",         wire->hostRxPath(), "--module-rx", wire->moduleRxPath(),
            "--pcap", File("sniff.pcapng")};
        args.insert(args.end(), extra.begin(), extra.end());
        listener = StartCliProgramWith(args, File("sniff.out"), File("sniff.err"));
        ASSERT_GT(listener, 0);
        // Polls the error file every 10 ms up to 500 times for the line that shows the listener is
        // listening. Bytes sent before then could be missed.
        for (int wait = 0; wait < 500 && !Has(ReadFileText(File("sniff.err")), "Ctrl-C ends it");
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Has(ReadFileText(File("sniff.err")), "Ctrl-C ends it"))
            << ReadFileText(File("sniff.err"));
    }
    // Needs StartListener first, and sets listener back to -1 so that TearDown does not wait for
    // it again.
    int StopListener() {
        // What crossed last reaches the listener and is merged before it stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // SIGINT is how the listener is meant to end; the first test expects exit code 0 and
        // "sniff ended by Ctrl-C" afterwards.
        kill(listener, SIGINT);
        int status = WaitForCliProgram(listener, 10);
        listener = -1;
        return status;
    }
    ParsedCapture Capture() {
        ParsedCapture capture;
        std::string error;
        // EXPECT rather than ASSERT, so a capture that cannot be read fails the test and comes
        // back empty.
        EXPECT_TRUE(ReadCapture(File("sniff.pcapng"), &capture, &error)) << error;
        return capture;
    }

    std::unique_ptr<ListenedWire> wire;
    pid_t listener = -1;
};

TEST_F(CliSniff, EveryFrameComesOutInOrderWithItsDirectionAndARateChangeIsFollowed) {
    // The listener starts at 57600, the rate at which the wire opens the module's device.
    StartListener({"--baud", "57600"});
    CliRun identify = RunCliWith({"--port", wire->hostPath(), "identify"});
    EXPECT_EQ(identify.exitCode, 0) << identify.err;
    // After set-baud, the next run must give --baud 115200 to reach the module at its new rate.
    EXPECT_EQ(RunCliWith({"--port", wire->hostPath(), "set-baud", "115200"}).exitCode, 0);
    CliRun atNewRate = RunCliWith({"--port", wire->hostPath(), "--baud", "115200", "handshake"});
    EXPECT_EQ(atNewRate.exitCode, 0) << atNewRate.err;
    EXPECT_EQ(StopListener(), 0) << ReadFileText(File("sniff.err"));
    // Zero lost bytes means the listener read every copied byte in time, so the capture can be
    // compared with the line frame for frame.
    EXPECT_EQ(wire->lostCopyBytes(), 0);

    // What the relay kept, split the same way the listener splits it, is the reference for the
    // capture.
    std::vector<Frame> expected = FramesOf(wire->crossed());
    ParsedCapture capture = Capture();
    std::vector<Frame> recorded;
    for (const CaptureRecord& record : capture.records) {
        EXPECT_EQ(record.errors, 0u)
            << "a record that is no frame: " << Frame{record.direction, record.bytes};
        recorded.push_back({record.direction, record.bytes});
    }
    // More than ten frames shows there was real traffic, so two short or empty lists cannot pass
    // as equal.
    ASSERT_GT(expected.size(), 10u);
    EXPECT_EQ(FirstDifference(recorded, expected), "");
    // The rate in the capture follows the line.
    ASSERT_FALSE(capture.interfaces.empty());
    // The rate change appears as another interface in the capture, so the first and last
    // interfaces give the rates before and after it.
    EXPECT_EQ(capture.interfaces.front().bitsPerSecond, 57600u);
    EXPECT_EQ(capture.interfaces.back().bitsPerSecond, 115200u);

    std::string printed = ReadFileText(File("sniff.out"));
    // Each line is looked for as a substring of the printed text, so the timings that follow
    // "after " are not part of the match.
    for (const char* line : {
             "> EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B  | VerifyPassword(password 00 "
             "00 00 00)\n",
             "< EF 01 FF FF FF FF 07 00 03 00 00 0A  | ack code 0x00 (ok); VerifyPassword's reply "
             "after ",
             "| SetSystemParameter(parameter 4, value 12 (115200 baud))\n",
             "! the module acknowledged SetSystemParameter: both sides run at 115200 baud from "
             "now on; both ports follow\n",
             "! the host's line: frames decode at 115200 baud\n",
             "sniff ended by Ctrl-C after ",
         })
        EXPECT_TRUE(Has(printed, line)) << line << "\nnot in:\n" << printed;
}

TEST_F(CliSniff, WithAutoTheRateIsFoundFromTheFramesThatDecode) {
    // The line runs at 115,200 from the start; the listener begins at 57,600.
    StartListener({});
    // The host runs at 115200 while the listener starts without --baud. The printed lines below
    // show it beginning at 57600 and hunting for the rate.
    CliRun identify = RunCliWith({"--port", wire->hostPath(), "--baud", "115200", "identify"});
    EXPECT_EQ(identify.exitCode, 0) << identify.err;
    EXPECT_EQ(StopListener(), 0) << ReadFileText(File("sniff.err"));

    std::string printed = ReadFileText(File("sniff.out"));
    for (const char* line : {
             "! the host's line: no frame decodes at 57600 baud; moving on to 115200 baud\n",
             "! the module's line: no frame decodes at 57600 baud; moving on to 115200 baud\n",
             "! the host's line: frames decode at 115200 baud\n",
             "! the module's line: frames decode at 115200 baud\n",
         })
        EXPECT_TRUE(Has(printed, line)) << line << "\nnot in:\n" << printed;
    // Once found, every frame decodes: the last ones of the capture are the search and its
    // answer, and what came before the rate was found is marked as heard at another rate.
    std::vector<Frame> expected = FramesOf(wire->crossed());
    ParsedCapture capture = Capture();
    // At least two records are needed for the last two frames to be compared.
    ASSERT_GE(capture.records.size(), 2u);
    const CaptureRecord& last = capture.records.back();
    const CaptureRecord& beforeLast = capture.records[capture.records.size() - 2];
    // Only the last two frames are compared with the line, because the frames before the rate was
    // found reached the listener as other bytes.
    EXPECT_EQ((Frame{beforeLast.direction, beforeLast.bytes}), expected[expected.size() - 2]);
    EXPECT_EQ((Frame{last.direction, last.bytes}), expected.back());
    // The first record is marked as heard at another rate instead of being dropped.
    EXPECT_EQ(capture.records.front().errors, uint32_t{RECORD_RATE_ERROR});
    EXPECT_EQ(capture.interfaces.back().bitsPerSecond, 115200u);
}

TEST(CliSniffPorts, ItOpensItsPortsReadOnlyAndNamesAPortThatGoesAway) {
    // Two bare pseudo-terminals with no module served, because this test only watches what the
    // listener does with its ports.
    sim::PseudoTerminal host;
    sim::PseudoTerminal module;
    ASSERT_TRUE(host.ok() && module.ok());
    // mkdtemp replaces the XXXXXX in place, so the pattern becomes the folder's path.
    char pattern[] = "/tmp/quorvel-sniff-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    pid_t listener = StartCliProgramWith(
        {"sniff", "--host-rx", host.slavePath(), "--module-rx", module.slavePath()},
        folder + "/out", folder + "/err");
    ASSERT_GT(listener, 0);
    // Waits for the listening line without asserting; the descriptor checks below show whether
    // both ports were opened.
    for (int wait = 0; wait < 500 && !Has(ReadFileText(folder + "/err"), "Ctrl-C ends it"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // Both ports are open for reading only: the descriptor cannot send a byte.
    int readOnly = 0;
    // Each entry of /proc/<pid>/fd links to the file the descriptor has open. Only the descriptors
    // for the two slave paths are checked.
    std::string fds = "/proc/" + std::to_string(listener) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code ignored;
        std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target != host.slavePath() && target != module.slavePath())
            continue;
        std::ifstream info("/proc/" + std::to_string(listener) + "/fdinfo/" +
                           entry.path().filename().string());
        std::string name;
        std::string flags;
        // fdinfo holds "name: value" pairs, one per line; the loop stops once it has read the pair
        // named "flags:".
        while (info >> name >> flags && name != "flags:") {
        }
        // The flags are octal; masked with O_ACCMODE, they must equal O_RDONLY, so the descriptor
        // cannot write.
        EXPECT_EQ(std::stoi(flags, nullptr, 8) & O_ACCMODE, O_RDONLY) << target;
        ++readOnly;
    }
    // Exactly two: one read-only descriptor for each port, and no second descriptor on either.
    EXPECT_EQ(readOnly, 2);

    // Hanging up the module's port makes it go away under the listener. The listener must then end
    // with code 4 and name that port.
    module.hangUp();
    EXPECT_EQ(WaitForCliProgram(listener, 10), 4);
    std::string said = ReadFileText(folder + "/err");
    EXPECT_TRUE(Has(said, "the port that hears the module went away: " + module.slavePath()))
        << said;
    std::filesystem::remove_all(folder);
}

TEST(CliSniffPorts, WhatCannotBeListenedToIsRefusedBeforeAnyPortOpens) {
    // Each case gives the arguments, the exit code expected (2 for arguments refused, 4 for a port
    // that cannot be opened) and a part of the error text.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"no module port", {"sniff", "--host-rx", "/dev/pts/0"}, 2, "--module-rx is missing"},
        {"one port twice",
         {"sniff", "--host-rx", "4", "--module-rx", "4"},
         2,
         "name the same port"},
        {"a port of the module's link",
         {"--port", "3", "sniff", "--host-rx", "4", "--module-rx", "5"},
         2,
         "it takes no --port"},
        {"a rate that is no number",
         {"--baud", "fast", "sniff", "--host-rx", "4", "--module-rx", "5"},
         2,
         "baud rate 'fast' is not a number"},
        {"a port that is not there",
         {"sniff", "--host-rx", "/dev/quorvel-no-such-port", "--module-rx", "/dev/null"},
         4,
         "/dev/quorvel-no-such-port: cannot be opened (No such file or directory)"},
    };
    // Each case runs to its end, and the exit code and the error text are checked under the case's
    // name.
    for (const Case& c : cases) {
        CliRun run = RunCliWith(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_TRUE(Has(run.err, c.says)) << c.name << ": " << run.err;
    }
}

}  // namespace
