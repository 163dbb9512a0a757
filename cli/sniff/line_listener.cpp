/*
 * Listens passively on two receive-only ports, one hearing the host's TX and one the module's, and
 * turns what it hears into a report and an optional capture. RunListener opens both ports and the
 * capture, then Listener::run loops in passes until Ctrl-C or a failed read. Each pass's bytes
 * flow from the DuplexSplitter as pieces into ExchangeOrder, which puts commands and
 * acknowledgements in protocol order, and then into take. take tracks each side's rate, reports
 * and records the piece, hunts for a new rate when the current one gives up, and moves both ports
 * when RateSwitchWatch sees a rate change.
 */
#include "cli/sniff/line_listener.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "capture/capture_writer.h"
#include "capture/line_splitter.h"
#include "capture/rate_switch.h"
#include "cli/files/cli_files.h"
#include "cli/output/cli_output.h"
#include "cli/ports/serial_end.h"
#include "cli/result/exit_codes.h"
#include "cli/sniff/exchange_order.h"
#include "cli/sniff/line_rate.h"
#include "cli/tap/tap_report.h"
#include "cli/trace/growing_capture.h"
#include "cli/trace/line_monitor.h"

namespace {

enum {
    // How long a pass waits for bytes before it looks at the interrupt again.
    PASS_MS = 20,
    // A command and an acknowledgement read closer together than this are put in the protocol's
    // order (exchange_order.h): two ports' drivers hand their bytes over each after a delay of its
    // own (a USB adapter's latency timer holds them up to 16 ms; a busy machine's worker threads
    // can hold a pseudo-terminal's for ten or more).
    ORDER_WINDOW_US = 30000,
};
// A gap of more than one second between reads is reported as a silence, after the bytes dropped
// before it have been shown.
const uint64_t SILENCE_US = 1000000;

// LISTENING keeps the loop running. The other two values say why it stopped.
enum ListenEnd { LISTENING, LISTEN_INTERRUPTED, LISTEN_PORT_GONE };

// One receive-only port.
class ListenedPort {
  public:
    // The port is not opened until open succeeds. The destructor closes it only if it was opened.
    explicit ListenedPort(const PortChoice& port) : port_(port) {}
    ~ListenedPort() {
        if (end_ != NO_SERIAL_END)
            CloseSerialEnd(end_);
    }
    // Not copyable: two copies would close the same serial end twice.
    ListenedPort(const ListenedPort&) = delete;
    ListenedPort& operator=(const ListenedPort&) = delete;

    // On failure end_ stays NO_SERIAL_END, so the destructor closes nothing.
    bool open(int rate, std::string* error) {
        end_ = OpenSerialEnd(port_, rate, SERIAL_END_RECEIVE_ONLY, error);
        return end_ != NO_SERIAL_END;
    }
    SerialEnd end() const { return end_; }
    bool setRate(int rate) { return SetSerialEndRate(end_, rate); }
    const std::string& name() const { return port_.name; }

  private:
    PortChoice port_;
    SerialEnd end_ = NO_SERIAL_END;
};

const char* LineName(LineDirection from) {
    return from == HOST_TO_MODULE ? "the host's line" : "the module's line";
}

class Listener {
  public:
    Listener(const ListenSettings& settings, ListenedPort& host, ListenedPort& module,
             CaptureWriter* capture)
        : host_(host),
          module_(module),
          capture_(capture),
          startUs_(CaptureTimeNow()),
          report_([](const std::string& line) { WriteOut(line); }, startUs_,
                  settings.jsonLines ? TapReport::JSON_LINES : TapReport::TEXT_LINES),
          hostRate_(settings.baudRate, settings.hunting),
          moduleRate_(settings.baudRate, settings.hunting) {}

    ListenEnd run() {
        // The host's port first: bytes from both that one pass reads came in an order the pass
        // cannot tell, and a command before its acknowledgement is the likelier one.
        const SerialEnd ends[2] = {host_.end(), module_.end()};
        const LineDirection sides[2] = {HOST_TO_MODULE, MODULE_TO_HOST};
        ListenEnd end = LISTENING;
        while (end == LISTENING) {
            // ready is a bit mask in which bit i means ends[i] has bytes. It is 0 when the wait
            // ran out after PASS_MS.
            unsigned ready = WaitForSerialEnds(ends, 2, PASS_MS);
            // Stamped once for the pass: what it reads came between the last pass and now.
            uint64_t now = CaptureTimeNow();
            // Checked after every wait, so Ctrl-C ends the loop within about one pass. Bytes that
            // became ready in that pass are not read.
            if (InterruptRequested()) {
                end = LISTEN_INTERRUPTED;
                break;
            }
            if (ready == 0) {
                // A quiet pass: what is known to be no frame is shown now.
                line_.releaseDropped();
                takePieces();
            }
            // Reading stops once a port has failed, so the second port is not read in the pass
            // where the first one went away.
            for (int i = 0; i < 2 && end == LISTENING; ++i) {
                if (!(ready & (1u << i)))
                    continue;
                uint8_t buffer[4096];
                // A negative count means the port failed: why_ already holds the reason, and the
                // side is kept for the message.
                int count = ReadSerialEnd(ends[i], buffer, sizeof buffer, &why_);
                if (count < 0) {
                    goneSide_ = sides[i];
                    end = LISTEN_PORT_GONE;
                } else if (count > 0) {
                    feed(sides[i], buffer, static_cast<size_t>(count), now);
                }
            }
            // A piece held for longer than ORDER_WINDOW_US, judged by this pass's stamp, goes on
            // now in the order it came.
            order_.release(now);
            takeOrdered();
        }
        // After the loop, the splitter's leftover bytes are flushed first and the order's held
        // piece after them, so nothing heard is lost from the report or the capture. A trailing
        // silence is reported when the last byte came more than a second before the end.
        uint64_t now = CaptureTimeNow();
        line_.finish();
        takePieces();
        order_.finish();
        takeOrdered();
        if (lastByteUs_ && now - lastByteUs_ > SILENCE_US)
            report_.silence(lastByteUs_, now);
        report_.finish();
        return end;
    }

    int frames() const { return report_.frames(); }
    LineDirection goneSide() const { return goneSide_; }
    const std::string& why() const { return why_; }
    // The module's rate wins once it has settled. Until then the host side's current rate is used,
    // which may still be a guess being hunted.
    int rate() const { return moduleRate_.settled() ? moduleRate_.rate() : hostRate_.rate(); }

  private:
    void feed(LineDirection from, const uint8_t* bytes, size_t count, uint64_t timeUs) {
        // lastByteUs_ is 0 until the first bytes arrive, so the first read never reports a
        // silence. Example: bytes at 2.5 s after the last at 1.0 s give a 1.5 s gap, so dropped
        // bytes are released and the silence from 1.0 to 2.5 s is reported before the new bytes
        // are fed.
        if (lastByteUs_ && timeUs - lastByteUs_ > SILENCE_US) {
            line_.releaseDropped();
            takePieces();
            report_.silence(lastByteUs_, timeUs);
        }
        lastByteUs_ = timeUs;
        line_.feed(from, bytes, count, timeUs);
        takePieces();
    }

    // Every piece the splitter completes goes into the order, and whatever the order lets go is
    // taken at once.
    void takePieces() {
        LinePiece piece;
        while (line_.next(&piece))
            order_.piece(piece);
        takeOrdered();
    }

    void takeOrdered() {
        LinePiece piece;
        while (order_.next(&piece))
            take(piece);
    }

    void take(const LinePiece& piece) {
        LineRate& rate = piece.direction == HOST_TO_MODULE ? hostRate_ : moduleRate_;
        // Bytes that are no frame on a line whose rate is not found yet were heard at a rate
        // they were not sent at, as far as the listener can tell.
        bool offRate = piece.kind != PIECE_FRAME && !rate.settled();
        // Settling is read before and after rate.piece, so the moment a side settles is noted once
        // and the capture is told the rate at that moment.
        bool wasSettled = rate.settled();
        bool moveOn = rate.piece(piece);
        if (!wasSettled && rate.settled()) {
            report_.note(std::string(LineName(piece.direction)) + ": frames decode at " +
                             std::to_string(rate.rate()) + " baud",
                         piece.timeUs);
            if (capture_)
                capture_->rate(rate.rate());
        }
        report_.piece(piece);
        if (capture_) {
            CaptureRecord record;
            record.timeUs = piece.timeUs;
            record.direction = piece.direction;
            // Flags for the record: a rejected frame counts as a checksum error, bytes that form
            // no frame on an unsettled side count as a rate error, and a good frame has no flag.
            record.errors = piece.kind == PIECE_REJECTED_FRAME ? uint32_t{RECORD_CHECKSUM_ERROR}
                            : offRate                          ? uint32_t{RECORD_RATE_ERROR}
                                                               : 0u;
            record.bytes = piece.bytes;
            capture_->record(std::move(record));
        }
        // moveOn means this side's LineRate gave up on the rate it is at.
        if (moveOn)
            tryNextRate(piece.direction, piece.timeUs);
        // Every piece passes the switch watch. A positive return is the new rate both sides move
        // to.
        int switched = switches_.piece(piece);
        if (switched > 0)
            switchBoth(switched, piece.timeUs);
    }

    void tryNextRate(LineDirection from, uint64_t atUs) {
        LineRate& rate = from == HOST_TO_MODULE ? hostRate_ : moduleRate_;
        ListenedPort& port = from == HOST_TO_MODULE ? host_ : module_;
        int was = rate.rate();
        std::string passedOver;
        // Up to 16 candidates are tried. A rate the port refuses is added to passedOver and the
        // next one is tried. If all 16 are refused, no note is written.
        for (size_t tried = 0; tried < 16; ++tried) {
            int next = rate.next(CaptureTimeNow());
            if (port.setRate(next)) {
                report_.note(std::string(LineName(from)) + ": no frame decodes at " +
                                 std::to_string(was) + " baud; moving on to " +
                                 std::to_string(next) + " baud" + passedOver,
                             atUs);
                return;
            }
            passedOver += (passedOver.empty() ? " (" + port.name() + " takes no rate of " : ", ") +
                          std::to_string(next);
        }
    }

    void switchBoth(int rate, uint64_t atUs) {
        // Both sides' LineRates switch at the same moment. The ports are set host first, and when
        // the host's port refuses, the module's port is not tried.
        uint64_t now = CaptureTimeNow();
        hostRate_.switchTo(rate, now);
        moduleRate_.switchTo(rate, now);
        bool followed = host_.setRate(rate) && module_.setRate(rate);
        report_.note("the module acknowledged SetSystemParameter: both sides run at " +
                         std::to_string(rate) + " baud from now on; " +
                         (followed ? "both ports follow"
                                   : "the ports cannot be set to it and stay as they were"),
                     atUs);
    }

    ListenedPort& host_;
    ListenedPort& module_;
    CaptureWriter* capture_;
    uint64_t startUs_;
    TapReport report_;
    LineRate hostRate_;
    LineRate moduleRate_;
    RateSwitchWatch switches_;
    DuplexSplitter line_;
    ExchangeOrder order_{ORDER_WINDOW_US};
    uint64_t lastByteUs_ = 0;
    LineDirection goneSide_ = DIRECTION_UNKNOWN;
    std::string why_;
};

// Example: Plural(1, "frame") gives "1 frame"; Plural(0, "frame") gives "0 frames".
std::string Plural(int count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

}  // namespace

void RunListener(const ListenSettings& settings, ActionResult* result) {
    result->port = settings.hostRx.name + ", " + settings.moduleRx.name;
    result->baudRate = settings.baudRate;
    std::string error;
    ListenedPort host(settings.hostRx);
    ListenedPort module(settings.moduleRx);
    // If the host's port fails, the module's port is never opened. Each ListenedPort's destructor
    // closes only what it opened.
    if (!host.open(settings.baudRate, &error) || !module.open(settings.baudRate, &error)) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = "the listener's port cannot be opened: " + error;
        return;
    }
    GrowingCapture capture;
    if (!settings.capturePath.empty()) {
        GrowingCapture::Line line{settings.hostRx.name + " + " + settings.moduleRx.name,
                                  "the listener on the host's TX (" + settings.hostRx.name +
                                      ") and the module's TX (" + settings.moduleRx.name + ")",
                                  settings.baudRate};
        // A capture that cannot begin ends the run as a usage error, before anything has been
        // listened to.
        if (!capture.begin(settings.capturePath, line, "sniff",
                           "the listener goes on, and the capture ends on the last whole record",
                           &error)) {
            result->exitCode = CLI_EXIT_USAGE;
            result->message = "--pcap: " + error;
            return;
        }
        result->file = settings.capturePath;
    }

    WriteErr("quorvel-cli: sniff: the host's TX on " + settings.hostRx.name +
             ", the module's TX on " + settings.moduleRx.name + ", receive-only, at " +
             std::to_string(settings.baudRate) + " baud" +
             (settings.hunting ? " until the frames show another rate" : "") +
             "; Ctrl-C ends it\n");
    Listener listener(settings, host, module, capture.writer());
    ListenEnd end = listener.run();
    // The reported rate is the one the listener ended on, which may differ from the starting rate
    // after hunting or a switch.
    result->baudRate = listener.rate();

    std::string heard = Plural(listener.frames(), "frame");
    // Any other end is a port that went away, named by the side whose read failed.
    if (end == LISTEN_INTERRUPTED) {
        // Ending the listener is its normal end.
        result->exitCode = CLI_EXIT_OK;
        result->message = std::string("sniff ended by ") + InterruptName() + " after " + heard;
    } else {
        bool hostSide = listener.goneSide() == HOST_TO_MODULE;
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = std::string(hostSide ? "the port that hears the host went away: "
                                               : "the port that hears the module went away: ") +
                          (hostSide ? settings.hostRx.name : settings.moduleRx.name) + " (" +
                          listener.why() +
                          ") - was the adapter unplugged? The listener ended after " + heard;
    }
    // Reached on both kinds of end, so a capture that was begun is always ended into the result.
    capture.endInto(result);
}
