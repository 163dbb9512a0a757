// The tap, the program itself, between a host (runs of quorvel-cli that open and close the tap's
// end each time, or a host played by the test) and the simulated module: every frame passes both
// ways unchanged, the module's port follows the settings the host sets, each frame is printed and
// recorded (noise, a bad checksum, a silence and the host's opens and closes each get a line), a
// host that pauses or an output nobody reads loses nothing; Ctrl-C ends it as a success, a side
// that goes away with the side named. The capture is compared byte for byte with what crossed.
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "link/frame_codec.h"
#include "link/serial_line.h"

#include "sim/line/pseudo_terminal.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/capture_file.h"
#include "tests/support/small_disk.h"
#include "tests/cli/cli_program.h"

namespace {

// A host program played by the test: opens the tap's end as its serial port, sends frames and
// reads what comes, keeping both.
class TestHost {
  public:
    explicit TestHost(const std::string& path, int baud = 57600)
        : fd_(OpenSerialLine(path.c_str(), baud, SERIAL_LINE_NONBLOCKING, nullptr)) {}
    ~TestHost() { close(); }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close() {
        CloseSerialLine(fd_);
        fd_ = -1;
    }
    bool send(const sim::Bytes& bytes) {
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (count > 0) {
                done += static_cast<size_t>(count);
                continue;
            }
            pollfd ready{fd_, POLLOUT, 0};
            if (poll(&ready, 1, 2000) != 1)
                return false;
        }
        return true;
    }
    // Reads until count more bytes have come, or nothing has for quietMs.
    sim::Bytes read(size_t count, int quietMs) {
        sim::Bytes got;
        uint8_t buffer[4096];
        while (got.size() < count) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, quietMs) != 1)
                break;
            ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        received.insert(received.end(), got.begin(), got.end());
        return got;
    }

    sim::Bytes sent;
    sim::Bytes received;

  private:
    int fd_;
};

sim::Bytes Command(uint8_t code, const sim::Bytes& parameters = {}) {
    sim::Bytes contents = {code};
    contents.insert(contents.end(), parameters.begin(), parameters.end());
    return sim::FrameOfBody(sim::BodyOf(PacketId::Command, contents));
}

// What each side sent, as the capture's records hold it: the bytes that reached the other side,
// and the module's bytes that never reached the host.
struct Crossed {
    sim::Bytes fromHost;
    sim::Bytes fromModule;
    sim::Bytes dropped;
};

Crossed CrossedIn(const ParsedCapture& capture) {
    Crossed crossed;
    for (const CaptureRecord& record : capture.records) {
        sim::Bytes& to = record.direction == HOST_TO_MODULE ? crossed.fromHost
                         : record.dropCount                 ? crossed.dropped
                                                            : crossed.fromModule;
        to.insert(to.end(), record.bytes.begin(), record.bytes.end());
    }
    return crossed;
}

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

    ParsedCapture Capture() {
        ParsedCapture capture;
        std::string error;
        EXPECT_TRUE(ReadCapture(File("tap.pcapng"), &capture, &error)) << error;
        return capture;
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
    // Ctrl-C is the tap's normal end.
    EXPECT_EQ(EndOfTap(5), 0);
    std::vector<sim::Bytes> heard = module->receivedFrames();
    EXPECT_TRUE(Has(ReadFileText(File("tap.out")), "tap ended by Ctrl-C after "));
    struct stat link {};
    EXPECT_NE(lstat(hostEnd.c_str(), &link), 0) << "the tap left its link behind";
    // Its exclusive mark is off the module's port again, for an ordinary user too.
    EXPECT_EQ(
        RunCliWith({"--port", module->devicePath(), "--baud", "115200", "handshake"}).exitCode, 0);

    std::string printed = ReadFileText(File("tap.out"));
    // Each of the three host sessions opened its end before its first frame and closed it after
    // its last.
    size_t opened = 0;
    size_t closed = 0;
    for (size_t at = 0; (at = printed.find("! the host opened its end", at)) != std::string::npos;
         ++at)
        ++opened;
    for (size_t at = 0; (at = printed.find("! the host closed its end", at)) != std::string::npos;
         ++at)
        ++closed;
    EXPECT_EQ(opened, 3u) << printed;
    EXPECT_EQ(closed, 3u) << printed;
    EXPECT_LT(printed.find("! the host opened its end"), printed.find("| VerifyPassword"));
    EXPECT_GT(printed.rfind("! the host closed its end"), printed.rfind("| ack code"));
    for (const char* line : {
             "> EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B  | VerifyPassword(password 00 "
             "00 00 00)\n",
             "! from the module: rejected frame, checksum 00 0B, computed 00 0A: EF 01 FF FF FF "
             "FF 07 00 03 00 00 0B; VerifyPassword's reply after ",
             "  | SearchTemplates(buffer 1, from page 0, count ",
             "| ack code 0x00 (ok), page 1, score ",
             "; SearchTemplates's reply after ",
             "| SetSystemParameter(parameter 4, value 12 (115200 baud))\n",
             "! from the module: dropped 3 bytes while hunting for a header: 00 12 EF\n",
             "! the host set its side to 115200 baud; the module's port follows\n",
             " s without a byte from either side\n",
             "! the host opened its end\n",
             "! the host closed its end\n",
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

TEST_F(CliTap, WithJsonEachLineIsOneJsonObjectAndCtrlCEndsWithOk) {
    StartTap(hostEnd, {"--json"});
    CliRun handshake = RunCliWith({"--port", hostEnd, "handshake"});
    EXPECT_EQ(handshake.exitCode, 0) << handshake.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(5), 0);
    std::istringstream printed(ReadFileText(File("tap.out")));
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(printed, line);) {
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << "not a JSON object: " << line;
        lines.push_back(object);
    }
    ASSERT_EQ(lines.size(), 5u) << ReadFileText(File("tap.out"));
    EXPECT_EQ(lines[0]["kind"], "note");
    EXPECT_EQ(lines[0]["what"], "the host opened its end");
    EXPECT_EQ(lines[1]["kind"], "frame");
    EXPECT_EQ(lines[1]["from"], "host");
    EXPECT_EQ(lines[1]["bytes"], "EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B");
    EXPECT_EQ(lines[1]["what"], "VerifyPassword(password 00 00 00 00)");
    EXPECT_TRUE(lines[1]["time"].is_number());
    EXPECT_EQ(lines[2]["from"], "module");
    EXPECT_EQ(lines[2]["what"].get<std::string>().rfind(
                  "ack code 0x00 (ok); VerifyPassword's reply after ", 0),
              0u)
        << lines[2];
    EXPECT_EQ(lines[3]["what"], "the host closed its end");
    // The last line is the result.
    EXPECT_EQ(lines[4]["action"], "tap");
    EXPECT_EQ(lines[4]["ok"], true);
    EXPECT_EQ(lines[4]["message"], "tap ended by Ctrl-C after 2 frames");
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
    // A link left behind by a tap killed outright, whose pseudo-terminal number now serves
    // another program.
    sim::PseudoTerminal someoneElses;
    ASSERT_TRUE(someoneElses.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(someoneElses.masterFd(), &before), 0);
    ASSERT_EQ(symlink(someoneElses.slavePath().c_str(), File("left").c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"no host end", {"tap"}, "tap needs --link PATH"},
        {"a file at the host's end", {"tap", "--link", File("kept")}, "exists and is not a link"},
        {"a rate to search for", {"--baud", "auto", "tap", "--link", hostEnd}, "not auto"},
        {"a link left to another program's pseudo-terminal",
         {"tap", "--link", File("left")},
         "leads to the pseudo-terminal"},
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
    EXPECT_TRUE(someoneElses.read(100).empty());
    termios after{};
    ASSERT_EQ(tcgetattr(someoneElses.masterFd(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    struct stat link {};
    EXPECT_NE(lstat(hostEnd.c_str(), &link), 0) << "a refused tap left its link behind";
    EXPECT_TRUE(module->receivedFrames().empty());
}

class CliTapHostPause : public CliTap, public ::testing::WithParamInterface<int> {};

TEST_P(CliTapHostPause, AHostThatPausesInAPacedImageGetsEveryByte) {
    // The module sends at the line's pace and never waits: the bytes the host does not read
    // while it pauses wait for it, as in its port.
    sim::ServerOptions options;
    options.paceBaud = 57600;
    options.matchHostRate = true;
    module = std::make_unique<sim::ModuleServer>(options);
    ASSERT_TRUE(module->ok());
    module->setAutoFinger(1);
    StartTap(hostEnd, {"--pcap", File("tap.pcapng")});
    TestHost host(hostEnd);
    ASSERT_TRUE(host.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the tap sees the host's open
    ASSERT_TRUE(host.send(Command(0x01)));                        // CaptureImage
    ASSERT_EQ(host.read(12, 3000).size(), 12u);
    ASSERT_TRUE(host.send(Command(0x0A)));  // ReadImage
    // Its acknowledgement, then 288 data frames of 128 bytes.
    const size_t reply = 12 + 288 * (128 + 11);
    host.read(2000, 3000);
    std::this_thread::sleep_for(std::chrono::seconds(GetParam()));
    host.read(reply - 2000, 3000);
    EXPECT_EQ(host.received.size(), 12 + reply);
    host.close();
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(5), 0);
    EXPECT_FALSE(Has(ReadFileText(File("tap.err")), "dropped")) << ReadFileText(File("tap.err"));

    Crossed crossed = CrossedIn(Capture());
    EXPECT_EQ(crossed.fromHost, host.sent);
    EXPECT_EQ(crossed.fromModule, host.received);
    EXPECT_TRUE(crossed.dropped.empty());
}

INSTANTIATE_TEST_SUITE_P(Seconds, CliTapHostPause, ::testing::Values(2, 6, 10));

TEST_F(CliTap, AnOutputNobodyReadsStopsOnlyThePrinting) {
    // Standard output is a FIFO that the test holds open and never reads.
    std::string fifo = File("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int unread = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(unread, 0);
    std::vector<std::string> args = {"tap", "--link", hostEnd, "--pcap", File("tap.pcapng")};
    tap = StartCliProgram(module->devicePath(), args, fifo, File("tap.err"));
    ASSERT_GT(tap, 0);
    for (int wait = 0; wait < 500 && !Has(ReadFileText(File("tap.err")), "Ctrl-C ends it"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TestHost host(hostEnd);
    ASSERT_TRUE(host.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Far more lines than a pipe holds: every exchange still goes through.
    const sim::Bytes verify = Command(0x13, {0, 0, 0, 0});
    int answered = 0;
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(host.send(verify));
        answered += host.read(12, 2000).size() == 12;
    }
    EXPECT_EQ(answered, 1500);
    host.close();
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(10), 0) << "the tap did not end while its output was full";
    close(unread);
    Crossed crossed = CrossedIn(Capture());
    EXPECT_EQ(crossed.fromHost, host.sent);
    EXPECT_EQ(crossed.fromModule, host.received);
}

// The settings of the module's port as another program finds them.
SerialLineSettings SettingsOf(const std::string& path) {
    SerialLineSettings settings{};
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ReadSerialLineSettings(fd, &settings), 1);
    close(fd);
    return settings;
}

TEST_F(CliTap, TheHostsSettingsAreFollowedAndAFrameSplitByANewRateIsNoFrame) {
    SerialLineSettings found = SettingsOf(module->devicePath());
    StartTap(hostEnd, {"--pcap", File("tap.pcapng")});
    TestHost host(hostEnd);
    ASSERT_TRUE(host.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const sim::Bytes verify = Command(0x13, {0, 0, 0, 0});
    // Half a frame at 57,600 baud, the other half at 115,200: neither half is a frame.
    ASSERT_TRUE(host.send(sim::Bytes(verify.begin(), verify.begin() + 8)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(SetSerialLineRate(host.fd(), 115200), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(host.send(sim::Bytes(verify.begin() + 8, verify.end())));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Rates outside the common table, and the shape and flow control: each followed.
    struct Setting {
        int baud;
        tcflag_t shape;
    } settings[] = {{300, CS8 | CSTOPB},
                    {500000, CS8 | CSTOPB},
                    {4000000, CS8 | CSTOPB},
                    {12345, CS8 | CSTOPB},
                    {57600, CS8 | CRTSCTS}};
    for (const Setting& setting : settings) {
        ASSERT_EQ(ApplySerialLineSettings(host.fd(), {setting.baud, setting.shape}), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The module hears its own rate again (one stop bit and RTS/CTS change no byte on a
    // pseudo-terminal).
    ASSERT_TRUE(host.send(verify));
    EXPECT_EQ(host.read(12, 3000).size(), 12u);
    host.close();
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(5), 0);

    std::string printed = ReadFileText(File("tap.out"));
    for (const char* line : {"! the host set its side to 115200 baud; the module's port follows\n",
                             "! the host set its side to 300 baud; the module's port follows\n",
                             "! the host set its side to 500000 baud; the module's port follows\n",
                             "! the host set its side to 4000000 baud; the module's port follows\n",
                             "! the host set its side to 12345 baud; the module's port follows\n",
                             "! the host set its side to 57600 baud, 8N1, RTS/CTS; the module's "
                             "port follows\n"}) {
        EXPECT_TRUE(Has(printed, line)) << line << "\nnot in:\n" << printed;
    }
    ParsedCapture capture = Capture();
    std::vector<uint64_t> rates;
    for (const CaptureInterface& interface : capture.interfaces)
        rates.push_back(interface.bitsPerSecond);
    EXPECT_EQ(rates, (std::vector<uint64_t>{57600, 115200, 300, 500000, 4000000, 12345, 57600}));
    EXPECT_TRUE(Has(capture.interfaces.back().description, "57600 baud, 8N1, RTS/CTS"));
    ASSERT_GE(capture.records.size(), 4u);
    // The two halves, each on the interface of the rate it was sent at, and no frame.
    EXPECT_EQ(capture.records[0].bytes, sim::Bytes(verify.begin(), verify.begin() + 8));
    EXPECT_EQ(capture.records[0].interfaceId, 0u);
    EXPECT_EQ(capture.records[1].bytes, sim::Bytes(verify.begin() + 8, verify.end()));
    EXPECT_EQ(capture.records[1].interfaceId, 1u);
    EXPECT_EQ(capture.records[2].bytes, verify);
    EXPECT_EQ(capture.records[2].interfaceId, 6u);
    for (size_t i = 1; i < capture.records.size(); ++i)
        EXPECT_LE(capture.records[i - 1].timeUs, capture.records[i].timeUs) << i;
    Crossed crossed = CrossedIn(capture);
    EXPECT_EQ(crossed.fromHost, host.sent);
    EXPECT_EQ(crossed.fromModule, host.received);
    EXPECT_EQ(module->receivedFrames().size(), 1u) << "the split frame was heard";
    // The module's port as the tap found it.
    SerialLineSettings left = SettingsOf(module->devicePath());
    EXPECT_EQ(left.baudRate, found.baudRate);
    EXPECT_EQ(left.shape, found.shape);
}

TEST_F(CliTap, ASignalEndsTheTapByItsNameAndRemovesTheLink) {
    for (int signal : {SIGTERM, SIGHUP}) {
        StartTap(hostEnd);
        kill(tap, signal);
        EXPECT_EQ(EndOfTap(5), 0);
        // A normal end: its message goes out with the lines.
        std::string said = ReadFileText(File("tap.out")) + ReadFileText(File("tap.err"));
        EXPECT_TRUE(
            Has(said, signal == SIGTERM ? "tap ended by SIGTERM after " : "tap ended by SIGHUP"))
            << said;
        struct stat link {};
        EXPECT_NE(lstat(hostEnd.c_str(), &link), 0) << "the tap left its link behind";
    }
}

TEST_F(CliTap, RepliesAreMatchedToCommandsInOrderAndWhatIsAmissIsSaid) {
    StartTap(hostEnd, {"--pcap", File("tap.pcapng")});
    TestHost host(hostEnd);
    ASSERT_TRUE(host.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Two CaptureImage in one write, before either reply; then a data frame that no stream
    // expects, and a VerifyPassword with a wrong password that is answered.
    sim::Bytes both = Command(0x01);
    sim::Bytes second = Command(0x01);
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(host.send(both));
    EXPECT_EQ(host.read(24, 3000).size(), 24u);
    ASSERT_TRUE(host.send(sim::FrameOfBody(sim::BodyOf(PacketId::Data, sim::Bytes{1, 2, 3}))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host.close();
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(5), 0);
    std::string printed = ReadFileText(File("tap.out"));
    size_t warned = printed.find(
        "! CaptureImage was sent while CaptureImage, sent 0.000 s before, is unanswered");
    EXPECT_NE(warned, std::string::npos) << printed;
    // Both replies are CaptureImage's, each timed from its own command.
    size_t first = printed.find("; CaptureImage's reply after ");
    EXPECT_NE(first, std::string::npos) << printed;
    EXPECT_NE(printed.find("; CaptureImage's reply after ", first + 1), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("! a data frame outside any stream"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("ExtractFeatures"), std::string::npos) << printed;
}

TEST_F(CliTap, AHostThatOpensThePortTheMomentItsLinkAppearsIsServed) {
    // The host does not wait for the tap's first message: its open comes as early as it can.
    std::vector<std::string> args = {"tap", "--link", hostEnd};
    tap = StartCliProgram(module->devicePath(), args, File("tap.out"), File("tap.err"));
    ASSERT_GT(tap, 0);
    struct stat link {};
    for (int wait = 0; wait < 5000 && lstat(hostEnd.c_str(), &link) != 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TestHost host(hostEnd);
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.send(Command(0x13, {0, 0, 0, 0})));
    EXPECT_EQ(host.read(12, 3000).size(), 12u) << ReadFileText(File("tap.out"));
    host.close();
    kill(tap, SIGINT);
    EXPECT_EQ(EndOfTap(5), 0);
}

}  // namespace
