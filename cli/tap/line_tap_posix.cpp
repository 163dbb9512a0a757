#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "cli/files/cli_files.h"
#include "cli/output/cli_output.h"
#include "cli/ports/serial_ports.h"
#include "cli/result/exit_codes.h"
#include "cli/tap/line_printer.h"
#include "cli/tap/line_tap.h"
#include "cli/tap/tap_capture.h"
#include "cli/tap/tap_events.h"
#include "cli/tap/tap_host_end.h"
#include "cli/tap/tap_recorder.h"
#include "cli/tap/tap_report.h"
#include "cli/tap/tap_wire.h"
#include "cli/trace/growing_capture.h"
#include "cli/trace/line_monitor.h"
#include "link/port_device_path.h"
#include "link/serial_line.h"
#include "sim/line/serial_device.h"

namespace {

// The events between the wire and the recorder, and the live lines waiting for the output, at
// most: past these the recorder, or the printing, has fallen behind, and says so.
const size_t EVENT_BYTES = 16u << 20;
const size_t PRINT_BYTES = 1u << 20;
// How long the end waits for the live lines still waiting to be printed.
enum { FINISH_PRINTING_MS = 2000 };

volatile sig_atomic_t endingSignal = 0;

void TakeEndingSignal(int signal) {
    endingSignal = signal;
    RequestInterrupt(signal == SIGTERM ? INTERRUPT_SIGTERM : INTERRUPT_CTRL_C);
}

// The signals that end the tap as Ctrl-C does (the link removed, the capture closed, the ports
// set back), each named in the end's message; a closed output is no reason to end.
// They are held blocked while the tap runs, and the main thread takes them with sigtimedwait: no
// thread of the tap is ever cut into by them, and none can sit on one it was handed. The handlers
// stay for a signal that comes after the tap, while the run says how it ended.
class EndingSignals {
  public:
    EndingSignals() {
        struct sigaction ending = {};
        ending.sa_handler = TakeEndingSignal;
        sigemptyset(&ending.sa_mask);
        sigaction(SIGTERM, &ending, &term_);
        sigaction(SIGHUP, &ending, &hangUp_);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &pipe_);
        sigemptyset(&ending_);
        sigaddset(&ending_, SIGINT);
        sigaddset(&ending_, SIGTERM);
        sigaddset(&ending_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &ending_, &before_);
    }
    ~EndingSignals() {
        // One that came after the wait ended reaches the handlers, not the default action.
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        sigaction(SIGTERM, &term_, nullptr);
        sigaction(SIGHUP, &hangUp_, nullptr);
        sigaction(SIGPIPE, &pipe_, nullptr);
    }
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // Waits up to waitMs for one of them; true when one came (or had come before the wait).
    bool wait(int waitMs) {
        timespec step{0, static_cast<long>(waitMs) * 1000000L};
        int taken = sigtimedwait(&ending_, nullptr, &step);
        if (taken > 0)
            TakeEndingSignal(taken);
        return InterruptRequested();
    }
    // SIGHUP by its name; Ctrl-C and SIGTERM as every action names them.
    static std::string name() {
        return endingSignal == SIGHUP ? "SIGHUP (its terminal went away)"
                                      : std::string(InterruptName());
    }

  private:
    struct sigaction term_ = {};
    struct sigaction hangUp_ = {};
    struct sigaction pipe_ = {};
    sigset_t ending_{};
    sigset_t before_{};
};

// The module's port, held for the tap alone while it runs and then given back with the settings
// it had (link/serial_line.h).
class ModulePort {
  public:
    ModulePort() = default;
    ~ModulePort() {
        if (fd_ >= 0) {
            tcsetattr(fd_, TCSADRAIN, &found_);
            CloseSerialLine(fd_);
        }
    }
    ModulePort(const ModulePort&) = delete;
    ModulePort& operator=(const ModulePort&) = delete;

    bool open(const std::string& path, int baud, std::string* error) {
        fd_ = sim::OpenSerialDevice(path, baud, error, &found_);
        return fd_ >= 0;
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
    termios found_{};
};

std::string Thousands(uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// What the host did not get, for the end's message: empty when it got everything.
std::string Losses(const TapWire& wire) {
    std::string said;
    auto add = [&said](uint64_t bytes, const std::string& why) {
        if (bytes)
            said += "; " + Thousands(bytes) + (bytes == 1 ? " byte" : " bytes") +
                    " from the module " + why;
    };
    add(wire.droppedPastBound(),
        "were dropped: the host had not read what the tap keeps for it (recorded as dropped)");
    add(wire.droppedWithoutHost(), "came while no host had the port open (recorded as such)");
    add(wire.unreadAtClose(), "(at least) were still unread when the host closed its port");
    return said;
}

}  // namespace

void RunTap(const TapSettings& settings, ActionResult* result) {
    const std::string& moduleName = settings.module.name;
    std::string modulePath = settings.module.path.empty()
                                 ? std::string(ModulePortDevice(settings.module.number))
                                 : settings.module.path;
    result->port = moduleName;
    result->baudRate = settings.baudRate;
    if (IsKernelConsole(modulePath)) {
        WriteErr("quorvel-cli: tap: warning: the kernel writes its console to " + modulePath +
                 " (`ports` marks it): its messages will reach the module too, and the settings "
                 "the tap gives the port replace the console's until the tap ends\n");
    }
    std::string error;
    ModulePort module;
    if (!module.open(modulePath, settings.baudRate, &error)) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the module's port cannot be opened: " + error;
        return;
    }
    TapHostEnd host;
    bool deviceRefused = false;
    if (!host.open(settings.hostPath, settings.baudRate, &error, &deviceRefused)) {
        result->exitCode = deviceRefused ? CLI_EXIT_PORT_FAILURE : CLI_EXIT_USAGE;
        result->message = "the host's end cannot be made: " + error;
        return;
    }
    TapEvents events(EVENT_BYTES);
    TapWire wire(module.get(), host, events, settings.baudRate);
    wire.begin();
    GrowingCapture capture;
    if (!BeginTapCapture(settings, moduleName, settings.hostPath, &capture, result))
        return;

    EndingSignals signals;
    WriteErr("quorvel-cli: tap: the host's end is " + host.describe() + ", the module's port " +
             moduleName + ", at " + std::to_string(settings.baudRate) + " baud; Ctrl-C ends it\n");

    // Three threads: the wire moves the bytes, the recorder cuts and records them, the printer
    // shows them; none of them waits for the one after it.
    // A capture on standard output has it to itself: the lines then go where the run's other
    // lines go (the error stream, or what a program that runs the tap keeps of them).
    LinePrinter printer(STDOUT_FILENO, PRINT_BYTES);
    bool captureOnOutput = settings.capturePath == STANDARD_OUTPUT_NAME;
    TapReport report(
        [&printer, captureOnOutput](const std::string& line) {
            if (captureOnOutput)
                WriteOut(line);
            else
                printer.print(line);
        },
        CaptureTimeNow(), settings.jsonLines ? TapReport::JSON_LINES : TapReport::TEXT_LINES);
    TapRecorder recorder(events, report, capture.writer());
    std::atomic<bool> stopWire{false};
    std::atomic<bool> wireEnded{false};
    std::atomic<bool> stopRecorder{false};
    TapEnd end = TAP_RUNNING;
    std::thread wireThread([&] {
        end = wire.run(stopWire);
        wireEnded = true;
    });
    std::thread recorderThread([&] { recorder.run(stopRecorder); });
    while (!wireEnded && !signals.wait(20)) {
    }
    stopWire = true;
    wireThread.join();
    stopRecorder = true;
    recorderThread.join();
    size_t notShown = printer.finish(FINISH_PRINTING_MS);

    int frames = report.frames();
    std::string passed = std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (end == TAP_STOPPED) {
        // Ending the tap is its normal end.
        result->exitCode = CLI_EXIT_OK;
        result->message = "tap ended by " + EndingSignals::name() + " after " + passed;
    } else if (end == TAP_MODULE_GONE) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the module's side went away: " + moduleName + wire.why() +
                          " - was the adapter unplugged? The tap ended after " + passed;
    } else {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the host's side went away: " + settings.hostPath + wire.why() +
                          "; the tap ended after " + passed;
    }
    result->message += Losses(wire);
    if (notShown)
        result->message += "; " + Thousands(notShown) +
                           " lines were not shown: the output did "
                           "not take them";
    capture.endInto(result);
}
