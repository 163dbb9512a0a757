// The tap in the line: quorvel-cli tap, the program itself, between the host's port and the
// simulated module. A paced image should still take only as long as the line needs for its
// bytes, and each frame should cross the tap in well under the time a line takes for a few bytes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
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
#include "bench/samples.h"
#include "capture/pcapng_blocks.h"
#include "sim/line/pseudo_terminal.h"
#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "link/module_port.h"
#include "link/port_device_path.h"

extern char** environ;

namespace bench {

namespace {

enum { IMAGE_TRANSFERS = 3, ROUND_TRIPS = 200 };
const double LIMIT_TOLERANCE = 0.02;
const double ADDED_DELAY_GOAL = 0.002;
const unsigned char kZeroPassword[4] = {0, 0, 0, 0};

// The tap program between the module's device and a pseudo-terminal of its own, which the host's
// port 3 names and opens at baud; ended with Ctrl-C (SIGINT) by its own id.
class TapInFront {
  public:
    TapInFront(const std::string& modulePath, int baud, const std::string& capture = "") {
        char pattern[] = "/tmp/quorvel-bench-tap-XXXXXX";
        Require(mkdtemp(pattern) != nullptr, "no folder for the tap");
        folder_ = pattern;
        std::string link = folder_ + "/host";
        std::vector<std::string> args = {QUORVEL_CLI_PROGRAM,  "--port", modulePath, "--baud",
                                         std::to_string(baud), "tap",    "--link",   link};
        if (!capture.empty()) {
            args.push_back("--pcap");
            args.push_back(capture);
        }
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Its lines go nowhere: printing them is part of its work, reading them is not.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        Require(spawned == 0, "the tap did not start");
        struct stat info {};
        for (int wait = 0; wait < 500 && lstat(link.c_str(), &info) != 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Require(SetModulePortDevice(BENCH_PORT, link.c_str()) == 1, "the port cannot name the tap");
        Require(OpenModulePort(BENCH_PORT, baud) == 1, "the port did not open through the tap");
    }
    ~TapInFront() {
        end();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Closes the host's port and ends the tap; its capture is then whole.
    void end() {
        if (pid_ < 0)
            return;
        CloseModulePort();
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    TapInFront(const TapInFront&) = delete;
    TapInFront& operator=(const TapInFront&) = delete;

  private:
    std::string folder_;
    pid_t pid_ = -1;
};

void MeasurePacedImage(int baud, ResultTable& table) {
    sim::ServerOptions options;
    options.paceBaud = baud;
    sim::ModuleServer module(options);
    Require(module.ok(), "the simulated module did not start");
    module.placeFinger(1);
    TapInFront tap(module.devicePath(), baud);
    Require(CaptureImage() == 0, "CaptureImage through the tap failed");
    Samples wall;
    for (int i = 0; i < IMAGE_TRANSFERS; ++i) {
        Clock::time_point start = Clock::now();
        CommandStatus status = ReadImage();
        wall.add(SecondsBetween(start, Clock::now()));
        Require(status == 0 && imagePixelCount.load() == IMAGE_PIXELS,
                "ReadImage through the tap failed");
    }
    double limit = LineSeconds(READ_IMAGE_LINE_BYTES, baud);
    table.add({"9",
               Format("ReadImage through the tap, 36,864 B in 288 frames of 128 B, paced at %s "
                      "baud (median of %zu)",
                      Thousands(baud).c_str(), wall.count()),
               Format("%.3f s (slowest %.3f s)", wall.median(), wall.max()),
               Format("at most 2 %% over the limit %.3f s (%s B x 11 / %s)", limit,
                      Thousands(READ_IMAGE_LINE_BYTES).c_str(), Thousands(baud).c_str()),
               Format("%.4f x limit (slowest %.4f)", wall.median() / limit, wall.max() / limit),
               wall.median() <= limit * (1 + LIMIT_TOLERANCE)});
}

// VerifyPassword and its acknowledgement, one after the other, each timed.
Samples RoundTrips() {
    Samples times;
    for (int i = 0; i < ROUND_TRIPS; ++i) {
        Clock::time_point start = Clock::now();
        CommandStatus status = VerifyPassword(kZeroPassword);
        times.add(SecondsBetween(start, Clock::now()));
        Require(status == 0, "VerifyPassword failed");
    }
    return times;
}

void MeasureAddedDelay(ResultTable& table) {
    Samples direct, tapped;
    {
        ModuleSession session(0, 57600);
        direct = RoundTrips();
    }
    {
        sim::ModuleServer module;
        Require(module.ok(), "the simulated module did not start");
        TapInFront tap(module.devicePath(), 57600);
        tapped = RoundTrips();
    }
    // Two frames cross the tap in a round trip: the command and its acknowledgement.
    double added = (tapped.median() - direct.median()) / 2;
    table.add(
        {"9",
         Format("the tap's added delay per frame, unpaced: (median VerifyPassword round "
                "trip through the tap - median direct) / 2 frames (%d round trips each)",
                ROUND_TRIPS),
         Format("%.3f ms (round trips %.3f ms through the tap, %.3f ms direct; slowest "
                "through the tap %.3f ms)",
                added * 1e3, tapped.median() * 1e3, direct.median() * 1e3, tapped.max() * 1e3),
         "under 2 ms", Format("%.3f x goal", added / ADDED_DELAY_GOAL), added < ADDED_DELAY_GOAL});
}

// The module's bytes that the tap (and the system's buffers) keep for a host that reads none,
// up to the first byte dropped: 1 MiB sent at once to a host that holds its port open and reads
// nothing. At a line's rate that is the longest pause a host survives without losing a byte.
void MeasureHostPause(ResultTable& table) {
    sim::PseudoTerminal module;
    Require(module.ok(), "no pseudo-terminal for the module");
    std::string capture;
    size_t held = 0;
    bool dropped = false;
    {
        char pattern[] = "/tmp/quorvel-bench-hold-XXXXXX";
        Require(mkdtemp(pattern) != nullptr, "no folder for the capture");
        capture = std::string(pattern) + "/hold.pcapng";
        TapInFront tap(module.slavePath(), 57600, capture);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the host's open is seen
        std::vector<uint8_t> bytes(1 << 20);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i);
        Require(module.write(bytes), "the tap did not take the module's bytes");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        tap.end();
        std::ifstream in(capture, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        ParsedCapture parsed;
        std::string error;
        Require(ParseCaptureFile(file.data(), file.size(), &parsed, &error), error.c_str());
        for (const CaptureRecord& record : parsed.records) {
            if (record.direction != MODULE_TO_HOST)
                continue;
            if (record.dropCount) {
                dropped = true;
                break;
            }
            held += record.bytes.size();
        }
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
    Require(dropped, "the tap dropped nothing of 1 MiB for a host that reads nothing");
    const double largestStream = 40056;
    table.add({"9",
               "the longest pause of a host that reads nothing: the module's bytes kept for it "
               "(by the tap and the system) before the first one dropped, of 1 MiB sent at once",
               Format("%s B: a pause of %.1f s at 57,600 baud, %.1f s at 115,200 baud",
                      Thousands(static_cast<long>(held)).c_str(), held * 11.0 / 57600,
                      held * 11.0 / 115200),
               "at least 64 KiB and the largest stream (40,056 B, a paced image)",
               Format("%.1f x the largest stream", held / largestStream),
               held >= 65536 && held >= largestStream});
}

}  // namespace

void MeasureTapTransfers(ResultTable& table) {
    for (int baud : {57600, 115200})
        MeasurePacedImage(baud, table);
    MeasureAddedDelay(table);
    MeasureHostPause(table);
}

}  // namespace bench
