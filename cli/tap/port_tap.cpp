/*
 * Forwards bytes between two serial ends on one thread and reports each frame. RunPortTap opens
 * the module's end, then the host's, then the capture, and hands them to PortTap::run. run waits
 * on both ends in 50 ms passes until an interrupt or a failed read or write. Each read is written
 * to the other end first, then fed to a duplex splitter whose pieces go to the report, the capture
 * and a rate-switch watch; a rate from the watch moves both ends.
 */
#include "cli/tap/port_tap.h"

#include <memory>
#include <vector>

#include "capture/capture_writer.h"
#include "capture/line_splitter.h"
#include "capture/rate_switch.h"
#include "cli/files/cli_files.h"
#include "cli/output/cli_output.h"
#include "cli/ports/serial_end.h"
#include "cli/result/exit_codes.h"
#include "cli/tap/tap_capture.h"
#include "cli/tap/tap_report.h"
#include "cli/trace/growing_capture.h"
#include "cli/trace/line_monitor.h"

namespace {

// PASS_MS bounds each wait, so an interrupt is seen within about 50 ms; SILENCE_US is one second,
// and a longer gap between bytes is reported as a silence.
enum { PASS_MS = 50 };
const uint64_t SILENCE_US = 1000000;

enum PortTapEnd {
    PORT_TAP_RUNNING,
    PORT_TAP_INTERRUPTED,
    PORT_TAP_MODULE_GONE,
    PORT_TAP_HOST_GONE
};

// A serial end that closes itself.
class HeldEnd {
  public:
    HeldEnd() = default;
    // open stores whatever OpenSerialEnd returned, so a failed open leaves NO_SERIAL_END and
    // nothing is closed.
    ~HeldEnd() {
        if (end_ != NO_SERIAL_END)
            CloseSerialEnd(end_);
    }
    HeldEnd(const HeldEnd&) = delete;
    HeldEnd& operator=(const HeldEnd&) = delete;

    bool open(const PortChoice& port, int baud, std::string* error) {
        end_ = OpenSerialEnd(port, baud, SERIAL_END_DUPLEX, error);
        return end_ != NO_SERIAL_END;
    }
    SerialEnd get() const { return end_; }

  private:
    SerialEnd end_ = NO_SERIAL_END;
};

class PortTap {
  public:
    PortTap(SerialEnd host, SerialEnd module, CaptureWriter* capture, TapReport::Style style)
        : host_(host),
          module_(module),
          capture_(capture),
          report_([](const std::string& line) { WriteOut(line); }, CaptureTimeNow(), style) {}

    PortTapEnd run() {
        // The loop reads bit i of the ready mask as ends[i], and sides[i] gives the direction of
        // its bytes.
        const SerialEnd ends[2] = {host_, module_};
        const LineDirection sides[2] = {HOST_TO_MODULE, MODULE_TO_HOST};
        while (end_ == PORT_TAP_RUNNING) {
            unsigned ready = WaitForSerialEnds(ends, 2, PASS_MS);
            // The interrupt is checked before any ready end is read, so bytes waiting when it
            // comes are not forwarded.
            if (InterruptRequested()) {
                end_ = PORT_TAP_INTERRUPTED;
                break;
            }
            if (ready == 0) {
                // A quiet pass: what is known to be no frame is shown now.
                line_.releaseDropped();
                takePieces();
            }
            // The host is served before the module within a pass, and a side that ended the tap in
            // pass keeps the other from being read.
            for (int i = 0; i < 2 && end_ == PORT_TAP_RUNNING; ++i) {
                if (ready & (1u << i))
                    pass(sides[i]);
            }
        }
        uint64_t now = CaptureTimeNow();
        line_.finish();
        takePieces();
        // A lastByteUs_ of 0 means no byte ever passed, so no final silence is reported.
        if (lastByteUs_ && now - lastByteUs_ > SILENCE_US)
            report_.silence(lastByteUs_, now);
        report_.finish();
        return end_;
    }

    int frames() const { return report_.frames(); }
    const std::string& why() const { return why_; }

  private:
    void pass(LineDirection from) {
        SerialEnd source = from == HOST_TO_MODULE ? host_ : module_;
        SerialEnd target = from == HOST_TO_MODULE ? module_ : host_;
        uint8_t buffer[4096];
        std::string why;
        int count = ReadSerialEnd(source, buffer, sizeof buffer, &why);
        // A failed read means the source is gone: a read from the host ends the tap as HOST_GONE,
        // one from the module as MODULE_GONE.
        if (count < 0) {
            end_ = from == HOST_TO_MODULE ? PORT_TAP_HOST_GONE : PORT_TAP_MODULE_GONE;
            why_ = " (" + why + ")";
            return;
        }
        if (count == 0)
            return;
        uint64_t now = CaptureTimeNow();
        // Forward first: the line must not wait for the printing.
        if (!WriteSerialEnd(target, buffer, static_cast<size_t>(count), &why)) {
            // An empty why means the write took no bytes but reported no error: that case is only
            // warned about, and the bytes are still fed to the splitter below.
            if (!why.empty()) {
                end_ = from == HOST_TO_MODULE ? PORT_TAP_MODULE_GONE : PORT_TAP_HOST_GONE;
                why_ = " (" + why + ")";
                return;
            }
            WriteErr("quorvel-cli: tap: " + std::to_string(count) + " bytes " +
                     (from == HOST_TO_MODULE ? "from the host" : "from the module") +
                     " could not be passed on: the other side took none of them\n");
        }
        // Example: bytes at 5,000,000 µs after the last at 3,500,000 µs are 1,500,000 µs apart,
        // past SILENCE_US, so held pieces are released and the silence reported before the new
        // bytes are fed.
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
            // The follow comes after the piece was reported and captured, so that piece still
            // belongs to the old rate; a rate of 0 or less means no switch.
            int rate = switches_.piece(piece);
            if (rate > 0)
                follow(rate, piece.timeUs);
        }
    }

    // The module acknowledged a new rate: both ports move to it once the acknowledgement is out.
    void follow(int rate, uint64_t atUs) {
        // With &&, the module's rate is set only once the host's has been set; the capture records
        // the new rate only when both succeeded.
        bool followed = SetSerialEndRate(host_, rate) && SetSerialEndRate(module_, rate);
        report_.note("the module acknowledged SetSystemParameter: both sides run at " +
                         std::to_string(rate) + " baud from now on; " +
                         (followed ? "both ports follow"
                                   : "the ports cannot be set to it and stay as they were"),
                     atUs);
        if (capture_ && followed)
            capture_->rate(rate);
    }

    SerialEnd host_;
    SerialEnd module_;
    CaptureWriter* capture_;
    TapReport report_;
    DuplexSplitter line_;
    RateSwitchWatch switches_;
    uint64_t lastByteUs_ = 0;
    PortTapEnd end_ = PORT_TAP_RUNNING;
    std::string why_;
};

// Example: Plural(1, "frame") gives "1 frame", Plural(3, "frame") gives "3 frames".
std::string Plural(int count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

}  // namespace

void RunPortTap(const TapSettings& settings, const PortChoice& host, ActionResult* result) {
    const std::string& moduleName = settings.module.name;
    result->port = moduleName;
    result->baudRate = settings.baudRate;
    std::string error;
    HeldEnd module;
    // The module's end is opened first; if the host's then fails, the module's HeldEnd closes it
    // on return.
    if (!module.open(settings.module, settings.baudRate, &error)) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the module's port cannot be opened: " + error;
        return;
    }
    HeldEnd hostEnd;
    if (!hostEnd.open(host, settings.baudRate, &error)) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the host's port cannot be opened: " + error;
        return;
    }
    GrowingCapture capture;
    if (!BeginTapCapture(settings, moduleName, host.name, &capture, result))
        return;
    WriteErr("quorvel-cli: tap: the host's port is " + host.name + ", the module's port " +
             moduleName + ", both at " + std::to_string(settings.baudRate) +
             " baud; Ctrl-C ends it\n");

    PortTap tap(hostEnd.get(), module.get(), capture.writer(),
                settings.jsonLines ? TapReport::JSON_LINES : TapReport::TEXT_LINES);
    PortTapEnd end = tap.run();
    std::string passed = Plural(tap.frames(), "frame");
    // An interrupt exits OK; a side that went away is a port failure, with the reason from why()
    // appended after the port's name.
    if (end == PORT_TAP_INTERRUPTED) {
        // Ending the tap is its normal end.
        result->exitCode = CLI_EXIT_OK;
        result->message = std::string("tap ended by ") + InterruptName() + " after " + passed;
    } else if (end == PORT_TAP_MODULE_GONE) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the module's side went away: " + moduleName + tap.why() +
                          " - was the adapter unplugged? The tap ended after " + passed;
    } else {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the host's side went away: " + host.name + tap.why() +
                          " - was the adapter unplugged? The tap ended after " + passed;
    }
    capture.endInto(result);
}
