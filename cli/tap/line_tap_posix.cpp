#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "capture/capture_writer.h"
#include "capture/line_splitter.h"
#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/tap/line_tap.h"
#include "cli/tap/tap_report.h"
#include "cli/trace/line_monitor.h"
#include "link/port_device_path.h"
#include "link/serial_line.h"
#include "quorvel_version.h"
#include "sim/line/device_link.h"
#include "sim/line/pseudo_terminal.h"
#include "sim/line/serial_device.h"

namespace {

enum {
    // How long a pass waits for a byte before it looks at the rate and the interrupt again.
    PASS_MS = 50,
    // A side that takes none of a read's bytes for this long gets none of them.
    WRITE_LIMIT_MS = 1000,
};
const uint64_t SILENCE_US = 1000000;

enum TapEnd { TAP_RUNNING, TAP_INTERRUPTED, TAP_MODULE_GONE, TAP_HOST_GONE };

void TakeTermination(int) {
    RequestInterrupt(INTERRUPT_SIGTERM);
}

// A serial device the tap holds for itself while it runs, opened as the console's own port is
// (link/serial_line.h): raw, 8 data bits, no parity, two stop bits, no flow control, locked and
// marked, and its mark taken off again at the end so that the next program can open the device.
class SerialDevice {
  public:
    SerialDevice() = default;
    ~SerialDevice() { CloseSerialLine(fd_); }
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    bool open(const std::string& path, int baud, std::string* error) {
        fd_ = sim::OpenSerialDevice(path, baud, error);
        return fd_ >= 0;
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

// The host's end of the tap: a pseudo-terminal reached through a link, or a serial device.
class HostEnd {
  public:
    bool open(const std::string& path, int baud, std::string* error) {
        path_ = path;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
            return device_.open(path, baud, error);
        pty_ = std::make_unique<sim::PseudoTerminal>();
        if (!pty_->ok()) {
            *error = "cannot create a pseudo-terminal for the host";
            return false;
        }
        int master = pty_->masterFd();
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        // A host that sets no rate of its own finds the tap's.
        SetSerialLineRate(master, baud);
        return link_.make(path, pty_->slavePath(), error);
    }
    int fd() const { return pty_ ? pty_->masterFd() : device_.get(); }
    bool isDevice() const { return !pty_; }
    // The rate the host set on its side of the pseudo-terminal; 0 for a device or one unknown.
    int rate() const { return pty_ ? std::max(SerialLineRate(pty_->masterFd()), 0) : 0; }
    std::string describe() const {
        return isDevice() ? path_ + " (a serial device)"
                          : path_ + " (a link to the pseudo-terminal " + pty_->slavePath() + ")";
    }

  private:
    std::string path_;
    std::unique_ptr<sim::PseudoTerminal> pty_;
    sim::DeviceLink link_;
    SerialDevice device_;
};

// Writes every byte; false when the side refused them or took none for WRITE_LIMIT_MS.
bool WriteAll(int fd, const uint8_t* bytes, size_t count, int* failure) {
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(fd, bytes + done, count - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            *failure = errno;
            return false;
        }
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, WRITE_LIMIT_MS) != 1) {
            *failure = 0;
            return false;
        }
    }
    return true;
}

// Why a side is gone, from a read that ended or a poll that reported a hang-up.
std::string Reason(int error) {
    return error ? std::string(" (") + std::strerror(error) + ")" : std::string(" (it hung up)");
}

class Tap {
  public:
    Tap(const TapSettings& settings, int module, HostEnd& host, CaptureWriter* capture)
        : module_(module),
          host_(host),
          capture_(capture),
          startUs_(CaptureTimeNow()),
          report_([](const std::string& line) { WriteOut(line); }, startUs_),
          rate_(settings.baudRate) {}

    TapEnd run() {
        while (end_ == TAP_RUNNING) {
            pollfd ready[2] = {{host_.fd(), POLLIN, 0}, {module_, POLLIN, 0}};
            int count = poll(ready, 2, PASS_MS);
            if (InterruptRequested()) {
                end_ = TAP_INTERRUPTED;
                break;
            }
            followHostRate();
            if (count <= 0) {
                // A quiet pass: what is known to be no frame is shown now.
                line_.releaseDropped();
                takePieces();
                continue;
            }
            if (ready[0].revents)
                pass(HOST_TO_MODULE, ready[0].revents);
            if (end_ == TAP_RUNNING && ready[1].revents)
                pass(MODULE_TO_HOST, ready[1].revents);
        }
        uint64_t now = CaptureTimeNow();
        line_.finish();
        takePieces();
        if (lastByteUs_ && now - lastByteUs_ > SILENCE_US)
            report_.silence(lastByteUs_, now);
        report_.finish();
        return end_;
    }

    int frames() const { return report_.frames(); }
    const std::string& why() const { return why_; }

  private:
    void followHostRate() {
        int rate = host_.rate();
        if (rate <= 0 || rate == rate_)
            return;
        rate_ = rate;
        bool followed = SetSerialLineRate(module_, rate) == 1;
        line_.releaseDropped();
        takePieces();
        report_.rate(rate, followed, CaptureTimeNow());
        if (capture_)
            capture_->rate(rate);
    }

    void pass(LineDirection from, short events) {
        int source = from == HOST_TO_MODULE ? host_.fd() : module_;
        int target = from == HOST_TO_MODULE ? module_ : host_.fd();
        TapEnd gone = from == HOST_TO_MODULE ? TAP_HOST_GONE : TAP_MODULE_GONE;
        uint8_t buffer[4096];
        ssize_t count = (events & POLLIN) ? read(source, buffer, sizeof buffer) : -1;
        if (count < 0 && (events & POLLIN) && (errno == EAGAIN || errno == EINTR))
            return;
        if (count <= 0) {
            // Only a device the host uses can go away on the host's side: the pseudo-terminal
            // keeps its slave open between the host's sessions.
            if (from == MODULE_TO_HOST || host_.isDevice()) {
                end_ = gone;
                why_ = Reason(count < 0 && (events & POLLIN) ? errno : 0);
            }
            return;
        }
        uint64_t now = CaptureTimeNow();
        // Forward first: the line must not wait for the printing.
        int failure = 0;
        if (!WriteAll(target, buffer, static_cast<size_t>(count), &failure)) {
            if (failure != 0 && (from == HOST_TO_MODULE || host_.isDevice())) {
                end_ = from == HOST_TO_MODULE ? TAP_MODULE_GONE : TAP_HOST_GONE;
                why_ = Reason(failure);
            } else {
                WriteOut("quorvel-cli: tap: " + std::to_string(count) + " bytes " +
                         (from == HOST_TO_MODULE ? "from the host" : "from the module") +
                         " could not be passed on: the other side took none of them\n");
            }
        }
        if (lastByteUs_ && now - lastByteUs_ > SILENCE_US) {
            line_.releaseDropped();
            takePieces();
            report_.silence(lastByteUs_, now);
        }
        lastByteUs_ = now;
        line_.feed(from, buffer, static_cast<size_t>(count), now);
        takePieces();
    }

    void takePieces() {
        LinePiece piece;
        while (line_.next(&piece)) {
            report_.piece(piece);
            if (capture_)
                capture_->piece(piece);
        }
    }

    int module_;
    HostEnd& host_;
    CaptureWriter* capture_;
    uint64_t startUs_;
    TapReport report_;
    DuplexSplitter line_;
    int rate_;
    uint64_t lastByteUs_ = 0;
    TapEnd end_ = TAP_RUNNING;
    std::string why_;
};

}  // namespace

void RunTap(const TapSettings& settings, ActionResult* result) {
    const std::string& moduleName = settings.module.name;
    std::string modulePath = settings.module.path.empty()
                                 ? std::string(ModulePortDevice(settings.module.number))
                                 : settings.module.path;
    result->port = moduleName;
    result->baudRate = settings.baudRate;
    std::string error;
    SerialDevice module;
    if (!module.open(modulePath, settings.baudRate, &error)) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the module's port cannot be opened: " + error;
        return;
    }
    HostEnd host;
    if (!host.open(settings.hostPath, settings.baudRate, &error)) {
        result->exitCode = host.isDevice() ? CLI_EXIT_PORT_FAILURE : CLI_EXIT_USAGE;
        result->message = "the host's end cannot be made: " + error;
        return;
    }
    GrowingFile file;
    std::unique_ptr<CaptureWriter> capture;
    if (!settings.capturePath.empty()) {
        if (!file.Begin(settings.capturePath, &error)) {
            result->exitCode = CLI_EXIT_USAGE;
            result->message = "--pcap: " + error;
            return;
        }
        auto sink = [&file](const std::vector<uint8_t>& block) {
            return file.Append(block.data(), block.size());
        };
        // Said at once: the tap goes on forwarding, the capture ends on its last whole record.
        std::string path = settings.capturePath;
        auto stopped = [&file, path]() {
            WriteErr("quorvel-cli: tap: the capture " + path + " stopped recording (" +
                     file.FailureReason() +
                     "); the tap goes on, and the capture ends on the last whole record\n");
        };
        capture = std::make_unique<CaptureWriter>(
            sink, std::string("quorvel-cli ") + QuorvelVersionText(), moduleName,
            "the tap between the host at " + settings.hostPath + " and the module",
            settings.baudRate, stopped);
        result->file = settings.capturePath;
    }

    // SIGTERM ends the tap as Ctrl-C does: the link is removed and the capture closed.
    struct sigaction termination = {};
    struct sigaction previous = {};
    termination.sa_handler = TakeTermination;
    sigemptyset(&termination.sa_mask);
    sigaction(SIGTERM, &termination, &previous);
    WriteErr("quorvel-cli: tap: the host's end is " + host.describe() + ", the module's port " +
             moduleName + ", at " + std::to_string(settings.baudRate) + " baud; Ctrl-C ends it\n");

    Tap tap(settings, module.get(), host, capture.get());
    TapEnd end = tap.run();
    sigaction(SIGTERM, &previous, nullptr);

    std::string passed = std::to_string(tap.frames()) + (tap.frames() == 1 ? " frame" : " frames");
    if (end == TAP_INTERRUPTED) {
        result->exitCode = CLI_EXIT_INTERRUPTED;
        result->message = std::string("tap ended by ") + InterruptName() + " after " + passed;
    } else if (end == TAP_MODULE_GONE) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the module's side went away: " + moduleName + tap.why() +
                          " - was the adapter unplugged? The tap ended after " + passed;
    } else {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the host's side went away: " + settings.hostPath + tap.why() +
                          "; the tap ended after " + passed;
    }
    if (!capture)
        return;
    bool intact = capture->intact();
    capture.reset();
    std::string finishing;
    bool finished = file.Finish(&finishing);
    if (!intact || !finished) {
        if (result->exitCode == CLI_EXIT_INTERRUPTED)
            result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message += "; " + (intact ? finishing
                                          : "the capture " + settings.capturePath +
                                                " stopped recording (" + file.FailureReason() +
                                                "): it holds the records before that, and ends "
                                                "on a whole one");
    }
}
