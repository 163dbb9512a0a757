// The listener, quorvel-cli sniff, the program itself, on two pseudo-terminals that stand for its
// two receive-only adapters. Each line is fed as a line carries bytes: no faster than 11 bit times
// a byte at its rate. Does it keep up with both lines at 115,200 baud without losing a byte, and
// how close can two frames on the two lines come and still be put in the order they came?

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/line_time.h"
#include "bench/measurements.h"
#include "bench/module_session.h"
#include "capture/pcapng_blocks.h"
#include "link/frame_codec.h"
#include "sim/frames/frame_bytes.h"
#include "sim/line/pseudo_terminal.h"

extern char** environ;

namespace bench {

namespace {

enum { RATE = 115200, FEED_SECONDS = 20, PAIRS = 100 };
// Frames whose data carries a number, so that each is told apart: the host's of 16 bytes (its
// commands' size), the module's of 139 (a stream's data frame).
enum { HOST_DATA = 5, MODULE_DATA = 128 };

std::vector<uint8_t> NumberedFrame(uint32_t number, int dataBytes) {
    std::vector<uint8_t> data(static_cast<size_t>(dataBytes), 0x55);
    for (int i = 0; i < 4; ++i)
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(number >> (24 - 8 * i));
    return sim::FrameOfBody(sim::BodyOf(PacketId::Data, data));
}

uint32_t NumberOf(const std::vector<uint8_t>& frame) {
    uint32_t number = 0;
    for (int i = 0; i < 4; ++i)
        number = number << 8 | frame[FRAME_HEADER_LENGTH + static_cast<size_t>(i)];
    return number;
}

// The listener between two pseudo-terminals, recording into a capture of its own; stopped with
// Ctrl-C (SIGINT) by its own id.
class Listener {
  public:
    Listener(const std::string& hostRx, const std::string& moduleRx) {
        char pattern[] = "/tmp/quorvel-bench-sniff-XXXXXX";
        Require(mkdtemp(pattern) != nullptr, "no folder for the listener");
        folder_ = pattern;
        std::vector<std::string> args = {
            QUORVEL_CLI_PROGRAM, "--baud", std::to_string(RATE), "--pcap", capture(), "sniff",
            "--host-rx",         hostRx,   "--module-rx",        moduleRx};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Its lines go nowhere: printing them is part of its work, reading them is not.
        std::string said = folder_ + "/err";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, said.c_str(), O_WRONLY | O_CREAT, 0600);
        int spawned = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        Require(spawned == 0, "the listener did not start");
        for (int wait = 0; wait < 500; ++wait) {
            std::ifstream in(said);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            if (text.find("Ctrl-C ends it") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Require(false, "the listener did not listen");
    }
    ~Listener() {
        if (pid_ > 0)
            stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::string capture() const { return folder_ + "/lines.pcapng"; }

    // Stops it once what was fed last has reached it; the capture, read back.
    ParsedCapture stop() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::ifstream in(capture(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        ParsedCapture parsed;
        std::string error;
        Require(ParseCaptureFile(bytes.data(), bytes.size(), &parsed, &error),
                "the listener's capture does not read back");
        return parsed;
    }

  private:
    std::string folder_;
    pid_t pid_ = -1;
};

// Writes frames to a line back to back, no faster than the line carries them, for seconds.
struct FedLine {
    long frames = 0;
    long bytes = 0;
    long refused = 0;  // bytes the pseudo-terminal did not take: its reader fell behind
};

FedLine Feed(int master, int dataBytes, int seconds) {
    FedLine fed;
    Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        std::vector<uint8_t> frame = NumberedFrame(static_cast<uint32_t>(fed.frames), dataBytes);
        ssize_t written = write(master, frame.data(), frame.size());
        long taken = written > 0 ? written : 0;
        fed.refused += static_cast<long>(frame.size()) - taken;
        fed.bytes += static_cast<long>(frame.size());
        ++fed.frames;
        next += std::chrono::microseconds(static_cast<long>(frame.size()) * 11 * 1000000 / RATE);
        std::this_thread::sleep_until(next);
    }
    return fed;
}

// Frames in the capture from one side, in order, each its number; and its bytes.
struct Heard {
    std::vector<uint32_t> numbers;
    long bytes = 0;
    long otherRecords = 0;  // records that are no whole frame of this run
};

Heard HeardFrom(const ParsedCapture& capture, LineDirection from, int dataBytes) {
    Heard heard;
    size_t length = static_cast<size_t>(FrameBytes(dataBytes));
    for (const CaptureRecord& record : capture.records) {
        if (record.direction != from)
            continue;
        heard.bytes += static_cast<long>(record.bytes.size());
        if (record.errors == 0 && record.bytes.size() == length)
            heard.numbers.push_back(NumberOf(record.bytes));
        else
            ++heard.otherRecords;
    }
    return heard;
}

void MeasureBothLinesAtFullRate(ResultTable& table) {
    sim::PseudoTerminal host;
    sim::PseudoTerminal module;
    Require(host.ok() && module.ok(), "no pseudo-terminals for the listener");
    for (int master : {host.masterFd(), module.masterFd()})
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    Listener listener(host.slavePath(), module.slavePath());
    FedLine fromHost;
    FedLine fromModule;
    std::thread hostLine([&] { fromHost = Feed(host.masterFd(), HOST_DATA, FEED_SECONDS); });
    fromModule = Feed(module.masterFd(), MODULE_DATA, FEED_SECONDS);
    hostLine.join();
    ParsedCapture capture = listener.stop();

    long lost = 0;
    long wrongOrder = 0;
    std::string detail;
    for (LineDirection side : {HOST_TO_MODULE, MODULE_TO_HOST}) {
        const FedLine& fed = side == HOST_TO_MODULE ? fromHost : fromModule;
        int data = side == HOST_TO_MODULE ? HOST_DATA : MODULE_DATA;
        Heard heard = HeardFrom(capture, side, data);
        lost += fed.bytes - heard.bytes + fed.refused;
        for (size_t i = 0; i < heard.numbers.size(); ++i)
            wrongOrder += heard.numbers[i] != i;
        wrongOrder += heard.otherRecords;
        detail += Format("%s %s frames of %ld B, %s B; heard %s frames, %s B; ",
                         side == HOST_TO_MODULE ? "host" : "module", Thousands(fed.frames).c_str(),
                         FrameBytes(data), Thousands(fed.bytes).c_str(),
                         Thousands(heard.numbers.size()).c_str(), Thousands(heard.bytes).c_str());
    }
    table.add({"10",
               Format("the listener on both lines at once, each fed at %s baud for %d s",
                      Thousands(RATE).c_str(), FEED_SECONDS),
               Format("%ld bytes lost, %ld frames out of order (%s)", lost, wrongOrder,
                      detail.substr(0, detail.size() - 2).c_str()),
               "no byte lost, every frame in order", "-", lost == 0 && wrongOrder == 0});
}

// Pairs of frames, one on each line, the second written gap after the first (which line goes
// first alternates); the share of pairs that the capture holds in the order they were written.
double ShareInOrder(int gapUs) {
    sim::PseudoTerminal host;
    sim::PseudoTerminal module;
    Require(host.ok() && module.ok(), "no pseudo-terminals for the listener");
    Listener listener(host.slavePath(), module.slavePath());
    for (uint32_t pair = 0; pair < PAIRS; ++pair) {
        bool hostFirst = pair % 2 == 0;
        std::vector<uint8_t> first = NumberedFrame(pair * 2, HOST_DATA);
        std::vector<uint8_t> second = NumberedFrame(pair * 2 + 1, HOST_DATA);
        int firstLine = hostFirst ? host.masterFd() : module.masterFd();
        int secondLine = hostFirst ? module.masterFd() : host.masterFd();
        Clock::time_point start = Clock::now();
        Require(write(firstLine, first.data(), first.size()) == static_cast<ssize_t>(first.size()),
                "a line did not take a frame");
        while (Clock::now() - start < std::chrono::microseconds(gapUs)) {
        }
        Require(
            write(secondLine, second.data(), second.size()) == static_cast<ssize_t>(second.size()),
            "a line did not take a frame");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    ParsedCapture capture = listener.stop();
    std::vector<uint32_t> numbers;
    for (const CaptureRecord& record : capture.records) {
        if (record.errors == 0 && record.bytes.size() == static_cast<size_t>(FrameBytes(HOST_DATA)))
            numbers.push_back(NumberOf(record.bytes));
    }
    int inOrder = 0;
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        inOrder += numbers[i] % 2 == 0 && numbers[i + 1] == numbers[i] + 1;
    return static_cast<double>(inOrder) / PAIRS;
}

// The machine's load average over the last minute: how many threads wanted a core.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string load;
    in >> load;
    return load.empty() ? "unknown" : load;
}

void MeasureOrderingResolution(ResultTable& table) {
    std::string load = LoadAverage();
    std::string shares;
    int resolvedUs = -1;
    for (int gapUs : {0, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000}) {
        double share = ShareInOrder(gapUs);
        shares +=
            Format("%s%g ms: %.0f %%", shares.empty() ? "" : ", ", gapUs / 1000.0, share * 100);
        if (share < 1.0)
            resolvedUs = -1;
        else if (resolvedUs < 0)
            resolvedUs = gapUs;
    }
    table.add({"10",
               Format("two frames on the two lines, the second written a gap after the first: "
                      "pairs in the order written (%d pairs at each gap; load average %s at the "
                      "start)",
                      PAIRS, load.c_str()),
               resolvedUs < 0 ? "no gap ordered every pair: " + shares
                              : Format("every pair in order from %g ms on (%s)",
                                       resolvedUs / 1000.0, shares.c_str()),
               "none: the README states it (it depends on how busy the machine is)", "-",
               std::nullopt});
}

}  // namespace

void MeasureListenerLines(ResultTable& table) {
    MeasureBothLinesAtFullRate(table);
    MeasureOrderingResolution(table);
}

}  // namespace bench
