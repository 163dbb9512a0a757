#pragma once
// Serves the simulated module on one endpoint: a new pseudo-terminal (the host opens its slave
// path) or a real serial device. A reader thread takes every byte as soon as it arrives, because
// the host purges its queues before each frame it sends; a worker thread hands the verified
// frames to the model one at a time and sends the replies, with the armed faults and, when asked,
// at no more than the line rate. Every public call is thread-safe; the destructor stops and joins
// both threads.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/faults.h"
#include "sim/frames/frame_record.h"
#include "sim/line/line_pacer.h"
#include "sim/line/pseudo_terminal.h"
#include "sim/module_model.h"
#include "sim/reply_shaping.h"

namespace sim {

struct ServerOptions {
    std::string device;      // a serial device to serve; empty: a new pseudo-terminal
    int baud = 57600;        // the module's line rate until SetSystemParameter changes it
    int paceBaud = 0;        // send no faster than this rate allows; 0: as fast as possible
    std::string recordPath;  // also append every received frame to this file
    // How long each CaptureImage takes before it is answered, with or without a finger. A module
    // takes about 400 ms; the in-process tests take none unless timing is what they test.
    int captureMs = 0;
    // On a pseudo-terminal: hear the host only while its side of the terminal is set to the
    // module's line rate, as a UART at another rate hears nothing useful. A real device is always
    // set to the module's rate.
    bool matchHostRate = false;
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
    // How long each CaptureImage takes from now on.
    void setCaptureTime(int milliseconds) { captureMs_ = milliseconds; }
    void setFingerScript(const std::vector<FingerRange>& ranges);
    // Applies "none", "ID" or "auto[:ID]"; false when the text is none of them.
    bool setFingerPolicy(const std::string& policy);

    // The module's behaviour.
    void forceScore(std::optional<int> score);
    void setPassword(const Password& password);
    void setSilent(bool silent);
    bool setChunkSize(size_t bytes);
    bool setLibrarySize(size_t pages);
    size_t librarySize() const;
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

  private:
    void readLoop();
    void workLoop();
    std::vector<OutputPiece> answer(const Bytes& frame);
    bool pause(uint32_t milliseconds);
    bool send(const Bytes& bytes);
    bool hostAtLineRate() const;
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
    bool silent_ = false;
    std::deque<Bytes> queue_;
    size_t handled_ = 0;
    LinePacer::Clock::time_point lastReplySent_{};
    LinePacer::Clock::time_point lastWriteStart_{};  // the worker's own
    LinePacer pacer_;

    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::thread worker_;
};

}  // namespace sim
