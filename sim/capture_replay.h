#pragma once
// The module's side of a capture, played back (quorvel-sim --replay): each frame the host sends
// is matched against the next frame the host sent in the capture, and what the module sent after
// that frame in the capture (its replies, a stream, noise, a frame that failed verification)
// follows with the delays recorded, and nothing added. At the first frame that differs, or that
// arrives before the recorded reply to the one before it has gone out, the replay ends: it says
// which frame, what the capture holds there and what arrived, both decoded. Runs of bytes from
// the host that are no frame, bytes sent at a rate the module did not hear, and the module's
// bytes that the host never got (recorded as dropped) are not served.
//
// The file is read twice, as a stream: once to check it whole (a capture this replay cannot
// serve is refused, and what it serves otherwise than recorded is warned about), then step by
// step while the host talks. Memory holds one block and one step's records, whatever the size
// of the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    CaptureReplay();
    ~CaptureReplay();
    CaptureReplay(const CaptureReplay&) = delete;
    CaptureReplay& operator=(const CaptureReplay&) = delete;

    // Fields of the command table whose values a host's frame may hold otherwise than the
    // capture's (a page, a password): a command frame matches the capture's when only those
    // bytes and its checksum differ.
    void ignoreFields(const std::vector<CommandField>& fields) { ignored_ = fields; }

    // Reads a capture file (a regular file of at most kMaxCaptureBytes). false with the reason.
    bool load(const std::string& path, std::string* error);
    // The same from the file's bytes.
    bool loadBytes(const Bytes& bytes, std::string* error);
    // What the capture holds that the replay serves otherwise than recorded, one line each.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // The rate at which the host sent the next frame in the capture; 0 when the capture does not
    // say, or no frame is left.
    int expectedRate() const;

    struct Answer {
        bool matched = false;
        std::vector<OutputPiece> pieces;  // what the module sent after the frame, as recorded
        std::string divergence;           // when not matched: which frame, expected, arrived
        // The last piece that is a whole frame (a reply the host waits for); SIZE_MAX for none.
        size_t lastReplyPiece = SIZE_MAX;
    };
    // A frame from the host. When it is the next one of the capture, the module's records that
    // followed it, each after its recorded delay (at most kLongestDelayUs): with paceBaud set,
    // that delay less the time the line needs for its bytes at that rate, which the pacing adds
    // back. earlyUs is how long before the last reply to the frame before had gone out this one
    // arrived (0: after it).
    Answer answer(const Bytes& frame, int paceBaud, uint64_t earlyUs = 0);

    size_t hostFrames() const { return hostFrames_; }
    size_t matched() const { return next_; }
    bool complete() const { return next_ == hostFrames_; }
    // The module's records the replay sends in all, when every host frame comes.
    size_t moduleRecords() const { return moduleRecords_; }
    // What the host has not sent: "the host sent 3 of 9 frames of the capture; the next would
    // have been: ..."; empty when it sent them all.
    std::string shortfall() const;
    // One line that says what the capture holds.
    std::string summary() const;

    enum : size_t { kMaxCaptureBytes = 256u << 20 };
    // The longest a recorded reply is waited for: a reply later than this is no reply to any
    // host, and a wait without end would hold the replay for good.
    static constexpr uint64_t kLongestDelayUs = 60000000;

  private:
    using Source = std::function<size_t(uint8_t* into, size_t count)>;
    using Rewind = std::function<void()>;
    bool begin(Source source, Rewind rewind, std::string* error);
    bool check(std::string* error);
    // Reads on to the host's next whole frame; false at the end of the capture.
    bool readToNextHostFrame(std::vector<CaptureRecord>* between);
    std::string describe(FrameDirection direction, const Bytes& bytes, TraceContext context) const;
    bool matches(const Bytes& arrived, const Bytes& expected) const;

    Source source_;
    Rewind rewind_;
    std::unique_ptr<CaptureStream> stream_;
    int fd_ = -1;
    Bytes held_;  // loadBytes' copy
    size_t heldAt_ = 0;
    std::vector<std::string> warnings_;
    size_t hostFrames_ = 0;
    size_t moduleRecords_ = 0;
    uint64_t startUs_ = 0;
    // The host's next frame in the capture, and its record's number (from 1).
    bool haveNext_ = false;
    CaptureRecord nextHost_;
    size_t nextHostRecord_ = 0;
    size_t recordsRead_ = 0;
    size_t next_ = 0;
    // The last reply frame of the step before: its delay after its host frame, in the capture.
    bool previousReplied_ = false;
    uint64_t previousReplyUs_ = 0;
    uint64_t previousHostUs_ = 0;
    TraceContext context_;  // what the host and the module have said up to the next step
    std::vector<CommandField> ignored_;
};

}  // namespace sim
