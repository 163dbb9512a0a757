/*
 * Drains the wire's events on its own thread. Bytes go into a DuplexSplitter, which cuts them into
 * pieces, and each piece is handed to the report and, when given, the capture. When a wait of
 * QUIET_MS passes with no event, pieces the splitter has given up on are released and the report
 * checks reply deadlines. A gap between bytes longer than SILENCE_US becomes a silence entry.
 * After stop, the queue is emptied without waiting, the splitter is finished, and the report is
 * closed.
 */
#include "cli/tap/tap_recorder.h"

namespace {

// How long the recorder waits for an event before it lets out what a quiet line has settled.
enum { QUIET_MS = 50 };
// One second in microseconds. Only gaps strictly longer than this count as silence.
const uint64_t SILENCE_US = 1000000;

}  // namespace

TapRecorder::TapRecorder(TapEvents& events, TapReport& report, CaptureWriter* capture)
    : events_(events), report_(report), capture_(capture) {}

void TapRecorder::run(const std::atomic<bool>& stop) {
    for (;;) {
        // Read before the wait: once stop is seen, every event was already queued.
        bool stopping = stop;
        TapEvent event;
        // Once stopping, pop does not wait, so the loop ends at the first empty pop and every
        // queued event has been taken.
        if (events_.pop(&event, stopping ? 0 : QUIET_MS)) {
            take(event);
            // Counts the recorder fell behind on are reported after the event that revealed them.
            takeLost();
            continue;
        }
        if (stopping)
            break;
        quiet(CaptureTimeNow());
        takeLost();
    }
    uint64_t now = CaptureTimeNow();
    line_.finish();
    takePieces();
    // A trailing silence runs from the last byte up to now, the stop time.
    if (lastByteUs_ && now - lastByteUs_ > SILENCE_US)
        report_.silence(lastByteUs_, now);
    report_.finish();
}

void TapRecorder::take(TapEvent& event) {
    switch (event.kind) {
        case TAP_BYTES:
            silenceBefore(event.timeUs);
            line_.feed(event.from, event.bytes.data(), event.bytes.size(), event.timeUs);
            lastByteUs_ = event.timeUs;
            break;
        case TAP_UNHEARD:
        case TAP_UNDELIVERED: {
            silenceBefore(event.timeUs);
            LinePiece piece;
            piece.kind = event.kind == TAP_UNHEARD ? PIECE_UNHEARD : PIECE_UNDELIVERED;
            piece.bytes = std::move(event.bytes);
            piece.timeUs = event.timeUs;
            piece.note = event.note;
            line_.add(event.from, std::move(piece));
            lastByteUs_ = event.timeUs;
            break;
        }
        case TAP_SETTINGS:
            // A frame that the change cuts in two is no frame, and goes on the old interface.
            line_.finish();
            takePieces();
            report_.settings(event.baudRate, event.note, event.followed, event.timeUs);
            if (capture_ && event.followed)
                capture_->rate(event.baudRate, event.note == "8N2" ? "" : event.note);
            break;
        case TAP_HOST_OPENED:
            takePieces();
            report_.note("the host opened its end", event.timeUs);
            break;
        case TAP_HOST_CLOSED:
            takePieces();
            report_.hostClosed(event.count, event.timeUs);
            break;
    }
    // Pieces the event completed are passed on before the next event is taken.
    takePieces();
}

void TapRecorder::quiet(uint64_t nowUs) {
    line_.releaseDropped();
    // The cutoff is clamped at 0, so an early clock value cannot wrap below zero.
    line_.releaseStale(nowUs > BROKEN_OFF_US ? nowUs - BROKEN_OFF_US : 0);
    takePieces();
    report_.tick(nowUs);
}

void TapRecorder::silenceBefore(uint64_t timeUs) {
    // lastByteUs_ of 0 means no byte yet. Example: a byte at 2,000,000 µs and the next at
    // 3,500,000 µs leave a 1.5 s gap. Dropped pieces are then flushed and the silence is reported
    // before the new bytes are fed.
    if (lastByteUs_ && timeUs - lastByteUs_ > SILENCE_US) {
        line_.releaseDropped();
        takePieces();
        report_.silence(lastByteUs_, timeUs);
    }
}

void TapRecorder::takePieces() {
    LinePiece piece;
    while (line_.next(&piece)) {
        report_.piece(piece);
        if (capture_)
            capture_->piece(piece);
    }
}

void TapRecorder::takeLost() {
    size_t events = 0;
    // Returns the lost byte count and writes the number of lost reads into events.
    size_t bytes = events_.takeLost(&events);
    if (bytes > 0 || events > 0)
        report_.lost(bytes, events, CaptureTimeNow());
}
