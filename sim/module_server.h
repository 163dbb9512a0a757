#pragma once
// Serves the simulated module on one endpoint: a new pseudo-terminal (the host opens its slave
// path) or a real serial device. A reader thread takes every byte as soon as it arrives, because
// the host purges its queues before each frame it sends; a worker thread hands the verified
// frames to the model one at a time and sends the replies, with the armed faults and, when asked,
// at no more than the line rate: paced, the module also hears the host's bytes no faster than the
// line carries them, though the pseudo-terminal hands them over at once. Every public call is
// thread-safe; the destructor stops and joins both threads.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/capture_replay.h"
#include "sim/faults.h"
#include "sim/frames/frame_hunter.h"
#include "sim/frames/frame_record.h"
#include "sim/frames/line_capture.h"
#include "sim/line/line_pacer.h"
#include "sim/line/pseudo_terminal.h"
#include "sim/module_model.h"
#include "sim/reply_shaping.h"

namespace sim {

struct ServerOptions {
    std::string device;      // a serial device to serve; empty: a new pseudo-terminal
    int baud = 57600;        // the module's line rate until SetSystemParameter changes it
    int paceBaud = 0;        // send and hear no faster than this rate allows; 0: at once
    std::string recordPath;  // also append every received frame to this file
    // How long each CaptureImage takes before it is answered, with or without a finger. A module
    // takes about 400 ms; the in-process tests take none unless timing is what they test.
    int captureMs = 0;
    // On a pseudo-terminal: hear the host only while its side of the terminal is set to the
    // module's line rate, as a UART at another rate hears nothing useful. A real device is always
    // set to the module's rate.
    bool matchHostRate = false;
    // Also write a capture file (pcapng) of what the module hears and says; a new file.
    std::string capturePath;
    // Answer from this capture instead of the model (--replay). With replayFollowsRate the module
    // hears the host at the rate at which each frame was recorded; baud is the rate at the start.
    std::shared_ptr<CaptureReplay> replay;
    bool replayFollowsRate = false;
    // Called on the worker thread, once, when a frame from the host differs from the capture.
    std::function<void(const std::string& divergence)> onReplayDivergence;
};

// Frames received and not yet handled, at most; a host that sends faster than the module answers
// loses the oldest of them.
constexpr size_t kMaxWaitingFrames = 256;

class ModuleServer {
  public:
    explicit ModuleServer(const ServerOptions& options = {});
    ~ModuleServer();
    ModuleServer(const ModuleServer&) = delete;
    ModuleServer& operator=(const ModuleServer&) = delete;

    // False when the endpoint or the record file could not be opened; error() says why.
    bool ok() const { return fd_ >= 0 && error_.empty(); }
    const std::string& error() const { return error_; }
    // The path the host opens: the pseudo-terminal's slave, or the device.
    const std::string& devicePath() const { return devicePath_; }

    // The finger sensor.
    void placeFinger(uint32_t finger, FingerCondition condition = FingerCondition::Normal);
    void liftFinger();
    void setAutoFinger(uint32_t finger = 1, FingerCondition condition = FingerCondition::Normal);
    void setFingerCondition(FingerCondition condition);
    // The number of the next capture that finds a finger (see ModuleModel::setNextCapture).
    void setNextCapture(uint32_t capture);
    // How long each CaptureImage takes from now on.
    void setCaptureTime(int milliseconds) { captureMs_ = milliseconds; }
    void setFingerScript(const std::vector<FingerRange>& ranges);
    // Applies "none", "ID" or "auto[:ID]"; false when the text is none of them.
    bool setFingerPolicy(const std::string& policy);

    // The module's behaviour.
    void forceScore(std::optional<int> score);
    // MatchFeatures reports 0 for every score below the threshold, or every score as it is.
    void hideLowScores(bool hidden);
    void setPassword(const Password& password);
    void setSilent(bool silent);
    bool setChunkSize(size_t bytes);
    bool setLibrarySize(size_t pages);
    size_t librarySize() const;
    // The code LoadTemplate answers for an empty page (default 0x0A).
    void setEmptyCode(uint8_t code);
    void armFault(const Fault& fault);
    void clearFaults();

    // What the module has seen and holds.
    uint32_t captures() const;
    // The frames received since the last clear, the most recent FrameRecord::kKeptFrames of them.
    std::vector<Bytes> receivedFrames() const;
    // Every frame received since the start, those that are no longer kept too.
    uint64_t receivedFrameCount() const;
    // The command codes of the command frames among them, in order.
    std::vector<int> receivedCommands() const;
    void clearReceivedFrames();
    Bytes featureBuffer(int n) const;
    void setFeatureBuffer(int n, const Bytes& bytes);
    Bytes libraryPage(size_t page) const;
    void storePage(size_t page, const Bytes& bytes);
    bool pageStored(size_t page) const { return !libraryPage(page).empty(); }
    int baudCode() const;
    // System parameter 5, which SetSystemParameter sets: 1 to 5.
    int securityLevel() const;
    // The rate the module's end of the line runs at now.
    int lineBaud() const { return lineBaud_; }
    Password password() const;
    // The packed image the module captured last (empty before its first capture).
    Bytes lastImage() const;

    // Waits until `count` frames in all have been received and handled, their replies sent.
    bool waitForHandledFrames(size_t count, int timeoutMs) const;
    // When the last byte of the latest whole reply was handed to the endpoint (the start of the
    // write that carried it, so never after the host could read it); benchmarks time the host's
    // reaction from it. The clock's epoch until a reply has gone out.
    LinePacer::Clock::time_point lastReplySent() const;

    // Replay: how the host's frames differed from the capture; empty while they have not.
    std::string replayDivergence() const;

    // Stops both threads and closes the capture file with its last records (the destructor does
    // too); the module answers nothing more.
    void stop();
    // Why the capture file stopped recording (a full disk); empty while it records, or without one.
    std::string captureStopped() const;

  private:
    void readLoop();
    // What the module hears of the line: into the capture, and each whole frame into the queue.
    void hear(const uint8_t* bytes, size_t count, FrameHunter* hunter);
    void workLoop();
    std::vector<OutputPiece> answer(const Bytes& frame);
    std::vector<OutputPiece> replayAnswer(const Bytes& frame);
    bool pause(uint32_t milliseconds);
    bool send(const Bytes& bytes);
    // The rate the host's side of a pseudo-terminal is set to (0 for one not known here), or -1
    // when it cannot be read.
    int hostBaud() const;
    void switchLineRate(int baud);

    std::unique_ptr<PseudoTerminal> pty_;
    int fd_ = -1;
    bool ownsFd_ = false;
    std::string devicePath_;
    std::string error_;
    std::atomic<int> captureMs_;
    const bool matchHostRate_;
    const bool pacing_;
    std::atomic<int> lineBaud_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ModuleModel model_;
    FaultPlan faults_;
    FrameRecord record_;
    LineCapture capture_;
    const std::shared_ptr<CaptureReplay> replay_;
    const bool replayFollowsRate_;
    const std::function<void(const std::string&)> onReplayDivergence_;
    std::string replayDivergence_;
    bool silent_ = false;
    std::deque<Bytes> queue_;
    size_t handled_ = 0;
    LinePacer::Clock::time_point lastReplySent_{};
    LinePacer::Clock::time_point lastWriteStart_{};  // the worker's own
    LinePacer pacer_;
    std::atomic<int> paceBaud_;  // the pacing rate, which the reader hears the host at too

    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::thread worker_;
};

}  // namespace sim
