/*
 * Turns line pieces and line events into one printed line each, either as trace text or as a JSON
 * object. context_ is shared with the frame decoder; it matches replies to commands and records
 * which stream is open and in which direction. Data frames of that stream are folded into stream_
 * and printed as a single summary. Every other kind of output first calls endStream, so the
 * summary comes out before anything later in time. Times count from startUs_, and earlier ones are
 * clamped to zero.
 */
#include "cli/tap/tap_report.h"

#include <cstdio>

#include "capture/command_names.h"
#include "cli/trace/frame_watch.h"
#include "link/frame_codec.h"

namespace {

FrameDirection ToFrameDirection(LineDirection direction) {
    return direction == HOST_TO_MODULE ? FRAME_SENT : FRAME_RECEIVED;
}

const char* FromName(LineDirection direction) {
    return direction == HOST_TO_MODULE ? "host" : "module";
}

const char* Side(LineDirection direction) {
    return direction == HOST_TO_MODULE ? "from the host" : "from the module";
}

bool IsStreamFrame(const LinePiece& piece) {
    if (piece.kind != PIECE_FRAME || piece.bytes.size() < FRAME_HEADER_LENGTH)
        return false;
    // The byte at offset 6 is compared with the Data and EndData ids. A piece shorter than a
    // header is never a stream frame.
    return piece.bytes[6] == PacketId::Data || piece.bytes[6] == PacketId::EndData;
}

std::string Thousands(long value) {
    std::string digits = std::to_string(value);
    // Example: "1234567" gets a comma at index 4, then at index 1, giving "1,234,567".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

}  // namespace

TapReport::TapReport(Print print, uint64_t startUs, Style style)
    : print_(std::move(print)), style_(style), startUs_(startUs) {}

void TapReport::printJson(const char* kind, uint64_t timeUs, nlohmann::ordered_json fields) const {
    nlohmann::ordered_json line;
    line["kind"] = kind;
    // Milliseconds, as the text lines show them.
    timeUs = timeUs > startUs_ ? timeUs : startUs_;
    // Example: 1,234,567 µs after the start becomes 1234 ms and then 1.234. The part below a
    // millisecond is dropped, as in the text lines.
    line["time"] = static_cast<double>((timeUs - startUs_) / 1000) / 1000.0;
    for (auto& field : fields.items())
        line[field.key()] = field.value();
    print_(JsonText(line) + "\n");
}

void TapReport::piece(const LinePiece& piece) {
    lastUs_ = piece.timeUs > lastUs_ ? piece.timeUs : lastUs_;
    // Data of the open stream is summed up; data outside any stream gets a line and a warning.
    bool fromModule = piece.direction == MODULE_TO_HOST;
    // A stream frame is folded only when context_ has a stream open in this piece's direction.
    // Otherwise it is printed as an ordinary frame.
    if (IsStreamFrame(piece) && context_.streamCommand >= 0 &&
        context_.streamFromModule == fromModule) {
        streamFrame(piece);
        return;
    }
    // Flushes any open stream summary so that it prints ahead of this piece.
    endStream();
    const unsigned char* bytes = piece.bytes.data();
    int length = static_cast<int>(piece.bytes.size());
    if (piece.kind == PIECE_FRAME) {
        ++frames_;
        std::vector<std::string> warnings;
        // Warnings the decoder raises about this frame are printed after the frame's own line.
        std::string description = DescribeTimedFrame(ToFrameDirection(piece.direction), bytes,
                                                     length, piece.timeUs, &context_, &warnings);
        if (style_ == JSON_LINES) {
            printJson("frame", piece.timeUs,
                      {{"from", FromName(piece.direction)},
                       {"bytes", HexText(bytes, length)},
                       {"what", description}});
            warn(warnings, piece.timeUs);
            return;
        }
        print_(TraceLine(static_cast<uint32_t>((piece.timeUs - startUs_) / 1000),
                         ToFrameDirection(piece.direction), bytes, length, description));
        warn(warnings, piece.timeUs);
        return;
    }
    // The trace's words for what a receive passes over, with the side that sent it.
    enum { SHOWN = 64 };
    if (piece.kind == PIECE_UNHEARD || piece.kind == PIECE_UNDELIVERED) {
        // Example: 100 dropped bytes show 64 in hex followed by " ...".
        int shown = length < SHOWN ? length : SHOWN;
        print_(stamp(piece.timeUs, '!') + " " + Side(piece.direction) + ": " + Thousands(length) +
               (length == 1 ? " byte " : " bytes ") +
               (piece.kind == PIECE_UNHEARD ? "the module did not hear" : "the host never got") +
               ", " + piece.note + ": " + HexText(bytes, shown) + (shown < length ? " ..." : "") +
               "\n");
        return;
    }
    LinkEvent event{};
    event.kind = piece.kind == PIECE_REJECTED_FRAME ? LINK_FRAME_REJECTED : LINK_BYTES_DROPPED;
    event.bytes = bytes;
    event.count = length;
    // A rejected frame always shows all of its bytes. A run of dropped bytes shows at most 64,
    // while count keeps the full length.
    event.length = piece.kind == PIECE_REJECTED_FRAME || length < SHOWN ? length : SHOWN;
    // A reply that failed verification still answers the oldest command.
    std::vector<std::string> warnings;
    std::string matched;
    // length > 6 keeps the read of offset 6 in bounds. Matching is skipped while a stream is open.
    if (piece.kind == PIECE_REJECTED_FRAME && piece.direction == MODULE_TO_HOST && length > 6 &&
        bytes[6] == PacketId::Ack && context_.streamCommand < 0)
        matched = "; " + MatchReply(piece.timeUs, &context_, &warnings);
    if (style_ == JSON_LINES) {
        printJson(piece.kind == PIECE_REJECTED_FRAME ? "rejected" : "dropped", piece.timeUs,
                  {{"from", FromName(piece.direction)},
                   {"bytes", HexText(bytes, event.length)},
                   {"count", length},
                   {"what", DescribeLinkEvent(event) + matched}});
        warn(warnings, piece.timeUs);
        return;
    }
    print_(stamp(piece.timeUs, '!') + " " + Side(piece.direction) + ": " +
           DescribeLinkEvent(event) + matched + "\n");
    warn(warnings, piece.timeUs);
}

void TapReport::silence(uint64_t fromUs, uint64_t toUs) {
    endStream();
    if (style_ == JSON_LINES) {
        printJson("silence", fromUs,
                  {{"seconds", static_cast<double>((toUs - fromUs) / 1000) / 1000.0}});
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, " silence: %.3f s without a byte from either side\n",
                  static_cast<double>(toUs - fromUs) / 1e6);
    print_(stamp(fromUs, '!') + text);
}

void TapReport::settings(int baud, const std::string& shape, bool followed, uint64_t atUs) {
    endStream();
    if (style_ == JSON_LINES) {
        printJson("rate", atUs,
                  {{"from", "host"}, {"rate", baud}, {"shape", shape}, {"followed", followed}});
        return;
    }
    // The module's own shape goes without saying.
    std::string text = " the host set its side to " + std::to_string(baud) + " baud" +
                       (shape == "8N2" ? "" : ", " + shape) + "; " +
                       (followed ? "the module's port follows"
                                 : "the module's port cannot be set to it and stays as it was: "
                                   "the host's bytes do not reach the module until it sets what "
                                   "the port can take");
    print_(stamp(atUs, '!') + text + "\n");
}

void TapReport::hostClosed(size_t unread, uint64_t atUs) {
    // What the system held for the host is counted as far as it tells (its line discipline's
    // buffer, not the bytes still on their way into it): at least this many.
    note("the host closed its end" +
             (unread == 0 ? std::string()
                          : " with at least " + Thousands(static_cast<long>(unread)) +
                                (unread == 1 ? " byte" : " bytes") +
                                " from the module unread: they went with it, as a closed port "
                                "drops them"),
         atUs);
}

void TapReport::lost(size_t bytes, size_t reads, uint64_t atUs) {
    note(Thousands(static_cast<long>(bytes)) + " bytes in " + std::to_string(reads) +
             " reads were passed on but neither shown nor recorded: the recorder fell behind",
         atUs);
}

void TapReport::tick(uint64_t nowUs) {
    lastUs_ = nowUs > lastUs_ ? nowUs : lastUs_;
    // Commands whose reply is late by nowUs. An open stream summary is flushed only when there are
    // warnings to print.
    std::vector<std::string> late = UnansweredCommands(&context_, nowUs, false);
    if (!late.empty()) {
        endStream();
        warn(late, nowUs);
    }
}

void TapReport::note(const std::string& text, uint64_t atUs) {
    endStream();
    if (style_ == JSON_LINES) {
        printJson("note", atUs, {{"what", text}});
        return;
    }
    print_(stamp(atUs, '!') + " " + text + "\n");
}

void TapReport::finish() {
    endStream();
    // Uses the latest time seen by piece or tick. This final call passes true, where tick passes
    // false.
    warn(UnansweredCommands(&context_, lastUs_, true), lastUs_);
}

void TapReport::warn(const std::vector<std::string>& warnings, uint64_t atUs) {
    for (const std::string& warning : warnings) {
        if (style_ == JSON_LINES)
            printJson("warning", atUs, {{"what", warning}});
        else
            print_(stamp(atUs, '!') + " " + warning + "\n");
    }
}

void TapReport::streamFrame(const LinePiece& piece) {
    // A stream frame from the other direction closes the summary before a new one opens.
    if (stream_.open && stream_.direction != piece.direction)
        endStream();
    if (!stream_.open) {
        stream_ = Stream();
        stream_.open = true;
        stream_.direction = piece.direction;
        stream_.command = context_.streamCommand;
        // Holds because IsStreamFrame only passes pieces at least a header long.
        stream_.head.assign(piece.bytes.begin(), piece.bytes.begin() + FRAME_HEADER_LENGTH);
    }
    ++frames_;
    // The frame's size less the header and two trailing bytes. A frame of header + 2 + 50 bytes
    // adds 50.
    int contents = static_cast<int>(piece.bytes.size()) - FRAME_HEADER_LENGTH - 2;
    // The decoder keeps the stream's running total, as the trace does.
    DescribeFrame(ToFrameDirection(piece.direction), piece.bytes.data(),
                  static_cast<int>(piece.bytes.size()), &context_);
    stream_.bytes += contents;
    stream_.lastUs = piece.timeUs;
    // The end frame's contents count in bytes, but not in dataFrames.
    if (piece.bytes[6] == PacketId::EndData) {
        stream_.ended = true;
        endStream();
    } else {
        ++stream_.dataFrames;
    }
}

void TapReport::endStream() {
    if (!stream_.open)
        return;
    const Stream& s = stream_;
    std::string frames =
        std::to_string(s.dataFrames) + (s.dataFrames == 1 ? " data frame" : " data frames");
    // Example: 3 data frames and an end frame read "3 data frames and the end frame". An end frame
    // alone reads "the end frame".
    if (s.ended)
        frames = s.dataFrames ? frames + " and the end frame" : std::string("the end frame");
    if (style_ == JSON_LINES) {
        printJson("stream", s.lastUs,
                  {{"from", FromName(s.direction)},
                   {"command", s.command >= 0 ? nlohmann::ordered_json(CommandName(s.command))
                                              : nlohmann::ordered_json(nullptr)},
                   {"data_frames", s.dataFrames},
                   {"end_frame", s.ended},
                   {"bytes", s.bytes}});
        stream_ = Stream();
        return;
    }
    std::string description = (s.command >= 0 ? CommandName(s.command) : std::string("a")) +
                              " stream: " + frames + ", " + Thousands(s.bytes) + " bytes" +
                              (s.ended ? "" : " (no end frame yet)");
    std::string line = TraceLine(static_cast<uint32_t>((s.lastUs - startUs_) / 1000),
                                 ToFrameDirection(s.direction), s.head.data(),
                                 static_cast<int>(s.head.size()), description);
    // The hex shows the first frame's start, not a whole frame.
    size_t bar = line.find("  | ");
    // Puts " ..." before the trace's "  | " separator, because the hex is only the first frame's
    // header.
    print_(line.substr(0, bar) + " ..." + line.substr(bar));
    stream_ = Stream();
}

std::string TapReport::stamp(uint64_t timeUs, char mark) const {
    timeUs = timeUs > startUs_ ? timeUs : startUs_;
    // Clamped so that a time before startUs_ stamps as zero instead of wrapping.
    return TraceStamp(static_cast<uint32_t>((timeUs - startUs_) / 1000), mark);
}
