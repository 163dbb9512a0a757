#pragma once
// What the tap prints while it forwards: one line per frame, in the names and layout of --trace
// (seconds since the start, ">" from the host or "<" from the module, the frame in hex, then what
// it is), the data frames of a stream summed up in one line, and a line marked "!" for bytes
// dropped while hunting for a header, a frame that failed verification (and why), bytes the
// module did not hear or the host never got, a silence of more than a second, new settings of
// the line, a host that closed its port before it read everything, and lines or records lost.
// With JSON lines (--json), each of these is one JSON object on a line of its own instead, with
// its "kind": frame, stream, dropped, rejected, silence, rate, warning or note.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/frame_decoder.h"
#include "capture/line_splitter.h"
#include "cli/output/json_text.h"

class TapReport {
  public:
    using Print = std::function<void(const std::string& line)>;
    enum Style { TEXT_LINES, JSON_LINES };
    // startUs: the time that stamps count from, on the pieces' clock.
    TapReport(Print print, uint64_t startUs, Style style = TEXT_LINES);

    void piece(const LinePiece& piece);
    // Neither side sent a byte from fromUs to toUs.
    void silence(uint64_t fromUs, uint64_t toUs);
    // The host set its side of the line to a new rate and shape ("8N2"); followed says whether
    // the module's port could be set to them.
    void settings(int baud, const std::string& shape, bool followed, uint64_t atUs);
    // The host closed its port; unread: the module's bytes it had not read, which went with it.
    void hostClosed(size_t unread, uint64_t atUs);
    // Bytes that the recorder could not keep up with: neither shown nor recorded.
    void lost(size_t bytes, size_t reads, uint64_t atUs);
    // Time has passed with nothing on the line: a command whose reply limit has passed got none.
    void tick(uint64_t nowUs);
    // A line of its own, marked "!", for what the tool saw or did: "the host's line: ...".
    void note(const std::string& text, uint64_t atUs);
    // Prints the stream still being summed up, and the commands still unanswered.
    void finish();

    int frames() const { return frames_; }

  private:
    struct Stream {
        bool open = false;
        LineDirection direction = DIRECTION_UNKNOWN;
        int command = -1;
        int dataFrames = 0;
        bool ended = false;
        long bytes = 0;
        uint64_t lastUs = 0;
        std::vector<uint8_t> head;  // the first frame's bytes up to its Length
    };
    void streamFrame(const LinePiece& piece);
    void warn(const std::vector<std::string>& warnings, uint64_t atUs);
    void endStream();
    std::string stamp(uint64_t timeUs, char mark) const;
    // One JSON line: the kind, the time in seconds since the start, and the fields given.
    void printJson(const char* kind, uint64_t timeUs, nlohmann::ordered_json fields) const;

    Print print_;
    Style style_;
    uint64_t startUs_;
    TraceContext context_;
    Stream stream_;
    int frames_ = 0;
    uint64_t lastUs_ = 0;
};
