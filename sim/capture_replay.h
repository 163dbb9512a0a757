#pragma once
// The module's side of a capture, played back (quorvel-sim --replay): each frame the host sends
// is matched against the next frame the host sent in the capture, and what the module sent after
// that frame in the capture (its replies, a stream, noise, a frame that failed verification)
// follows with the delays recorded. At the first frame that differs the replay ends: it says
// which frame, what the capture holds there and what arrived, both decoded. Runs of bytes from the
// host that are no frame, and bytes sent at a rate the module did not hear, are not expected.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_decoder.h"
#include "capture/pcapng_blocks.h"
#include "commands/command_set.h"
#include "sim/frames/frame_bytes.h"
#include "sim/reply_shaping.h"

namespace sim {

class CaptureReplay {
  public:
    // Fields of the command table whose values a host's frame may hold otherwise than the
    // capture's (a page, a password): a command frame matches the capture's when only those
    // bytes and its checksum differ.
    void ignoreFields(const std::vector<CommandField>& fields) { ignored_ = fields; }

    // Reads a capture file (a regular file of at most kMaxCaptureBytes). false with the reason.
    bool load(const std::string& path, std::string* error);
    // The same from the file's bytes.
    bool loadBytes(const Bytes& bytes, std::string* error);

    // The rate at which the host sent the next frame in the capture; 0 when the capture does not
    // say, or no frame is left.
    int expectedRate() const;

    struct Answer {
        bool matched = false;
        std::vector<OutputPiece> pieces;  // what the module sent after the frame, as recorded
        std::string divergence;           // when not matched: which frame, expected, arrived
    };
    // A frame from the host. When it is the next one of the capture, the module's records that
    // followed it, each after its recorded delay: with paceBaud set, that delay less the time the
    // line needs for its bytes at that rate, which the pacing adds back.
    Answer answer(const Bytes& frame, int paceBaud);

    size_t hostFrames() const { return steps_.size(); }
    size_t matched() const { return next_; }
    bool complete() const { return next_ == steps_.size(); }
    // What the host has not sent: "the host sent 3 of 9 frames of the capture; the next would
    // have been: ..."; empty when it sent them all.
    std::string shortfall() const;
    // One line that says what the capture holds.
    std::string summary() const;

    enum : size_t { kMaxCaptureBytes = 256u << 20 };

  private:
    struct Step {
        size_t hostRecord;                 // the host's frame
        std::vector<size_t> replyRecords;  // what the module sent after it
    };
    std::string describeRecord(size_t index, TraceContext context) const;
    std::string describe(FrameDirection direction, const Bytes& bytes, TraceContext context) const;
    bool matches(const Bytes& arrived, const Bytes& expected) const;
    uint64_t startUs() const;

    ParsedCapture capture_;
    std::vector<Step> steps_;
    size_t moduleRecords_ = 0;
    size_t next_ = 0;
    TraceContext context_;  // what the host and the module have said up to the next step
    std::vector<CommandField> ignored_;
};

}  // namespace sim
