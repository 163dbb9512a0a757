#pragma once
// The simulated module itself, without any input or output: its state (password, feature buffers
// 1 to 3, the template library, system parameters 4 and 5, the last captured image) and the
// handling of one verified frame from the host at a time. Not thread-safe: its owner serialises
// the calls.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/command_contents.h"
#include "sim/fingers/finger_sensor.h"
#include "sim/frames/frame_bytes.h"

namespace sim {

enum : size_t { kLibraryPages = 1000, kMaxLibraryPages = 65536, kFeatureBuffers = 3 };
// System parameter 4 (BAUD_PARAMETER) holds the baud code: the line rate is the code times 9,600
// bit/s.
enum : int { kDefaultBaudCode = 6, kHighestBaudCode = 12 };
// System parameter 5 (SECURITY_PARAMETER) holds the security level, 1 (the most lenient) to 5 (the
// strictest): it sets the match threshold.
enum : int { kDefaultSecurityLevel = 3, kHighestSecurityLevel = 5 };
// A score of at least the level's threshold is a match for SearchTemplates and a same finger for
// MergeFeatures: 30, 50, 80, 110 and 140 for levels 1 to 5 (80 at the default level).
int MatchThresholdOf(int securityLevel);
// Data bytes per frame in the streams from the module.
enum : size_t { kDefaultChunkSize = 128 };

using Password = std::array<uint8_t, 4>;

class ModuleModel {
  public:
    ModuleModel();

    // Takes one verified body from the host (packet id, Length, Contents) and returns the bodies
    // to send back, in order: an Ack for every command, followed by data frames closed by an end
    // frame when the command uploads. Data frames after an acknowledged WriteFeatures go into its
    // buffer and get no reply; any other frame that is not a command is ignored.
    std::vector<Bytes> handle(const Bytes& body);
    // The same command refused with `code` (nonzero): nothing is carried out, except that a
    // CaptureImage still counts as an attempt at the sensor.
    std::vector<Bytes> refuse(const Bytes& body, uint8_t code);

    FingerSensor& sensor() { return sensor_; }

    void setPassword(const Password& password) { password_ = password; }
    const Password& password() const { return password_; }
    // A forced score replaces every MatchFeatures and SearchTemplates score; nullopt computes them.
    void setForcedScore(std::optional<int> score) { forcedScore_ = score; }
    std::optional<int> forcedScore() const { return forcedScore_; }
    // With low scores hidden, MatchFeatures reports 0 for every score below the threshold, as
    // some modules do (forced scores too).
    void setLowScoresHidden(bool hidden) { lowScoresHidden_ = hidden; }
    bool lowScoresHidden() const { return lowScoresHidden_; }
    // 32, 64, 128 or 256; any other size is refused with false.
    bool setChunkSize(size_t bytes);
    size_t chunkSize() const { return chunkSize_; }
    // The library's number of pages, 1 to 65536 (default 1,000); pages past a new end are lost.
    bool setLibrarySize(size_t pages);
    size_t librarySize() const { return library_.size(); }
    // The code LoadTemplate answers for an empty page (default 0x0A); another module may answer
    // as it does for a page past the end (0x09). Nonzero.
    void setEmptyCode(uint8_t code) { emptyCode_ = code; }
    uint8_t emptyCode() const { return emptyCode_; }

    // Feature buffer n (1 to 3): its 512 bytes, or empty when it holds nothing.
    Bytes featureBuffer(int n) const;
    void setFeatureBuffer(int n, const Bytes& bytes);
    // Library page: its 512 bytes, or empty when nothing is stored there. Storing no bytes empties
    // the page.
    Bytes libraryPage(size_t page) const;
    void storePage(size_t page, const Bytes& bytes);
    int baudCode() const { return baudCode_; }
    // The baud code the module starts with (the line rate it was set up for).
    void setBaudCode(int code) { baudCode_ = code; }
    int securityLevel() const { return securityLevel_; }
    int matchThreshold() const { return MatchThresholdOf(securityLevel_); }
    // The number of the next capture that finds a finger: its placement and image follow from it
    // (captures are numbered from 1 as they come, unless set here).
    void setNextCapture(uint32_t capture) { capturesTaken_ = capture - 1; }
    // CaptureImage commands received, carried out or not.
    uint32_t captureCommands() const { return captureCommands_; }
    // The finger of the image captured last, 0 when there is none.
    uint32_t imageFinger() const { return imageFinger_; }
    // The packed image captured last (empty before the first capture).
    const Bytes& image() const { return image_; }
    // True while data frames of a WriteFeatures are expected.
    bool downloading() const { return downloadBuffer_ != 0; }

    // Whether the module has a handler for a command code: every row of the command set needs one.
    static bool handles(uint8_t code);

  private:
    // A command of the set, read by its row, and the bodies sent back for it.
    using Handler = std::vector<Bytes> (ModuleModel::*)(const ParsedCommand&);
    static Handler handlerOf(uint8_t code);

    std::vector<Bytes> command(const Bytes& contents);
    void acceptData(const Bytes& body);
    std::vector<Bytes> captureImage(const ParsedCommand& c);
    std::vector<Bytes> extractFeatures(const ParsedCommand& c);
    std::vector<Bytes> matchFeatures(const ParsedCommand& c);
    std::vector<Bytes> searchTemplates(const ParsedCommand& c);
    std::vector<Bytes> mergeFeatures(const ParsedCommand& c);
    std::vector<Bytes> storeTemplate(const ParsedCommand& c);
    std::vector<Bytes> loadTemplate(const ParsedCommand& c);
    std::vector<Bytes> uploadFeatures(const ParsedCommand& c);
    std::vector<Bytes> downloadFeatures(const ParsedCommand& c);
    std::vector<Bytes> uploadImage(const ParsedCommand& c);
    std::vector<Bytes> deleteTemplates(const ParsedCommand& c);
    std::vector<Bytes> emptyTemplates(const ParsedCommand& c);
    std::vector<Bytes> setSystemParameter(const ParsedCommand& c);
    std::vector<Bytes> setPassword(const ParsedCommand& c);
    std::vector<Bytes> verifyPassword(const ParsedCommand& c);
    std::vector<Bytes> readSystemParameters(const ParsedCommand& c);
    std::vector<Bytes> readIndexTable(const ParsedCommand& c);
    int scoreOf(const Bytes& first, const Bytes& second) const;
    std::vector<Bytes> streamOf(const Bytes& data) const;

    FingerSensor sensor_;
    Password password_{};
    std::optional<int> forcedScore_;
    bool lowScoresHidden_ = false;
    size_t chunkSize_ = kDefaultChunkSize;
    std::array<Bytes, kFeatureBuffers + 1> buffers_;  // index 0 unused
    std::vector<Bytes> library_;
    int baudCode_ = kDefaultBaudCode;
    uint8_t emptyCode_;
    int securityLevel_ = kDefaultSecurityLevel;
    uint32_t captureCommands_ = 0;
    uint32_t capturesTaken_ = 0;
    uint32_t imageFinger_ = 0;
    FingerCondition imageCondition_ = FingerCondition::Normal;
    Bytes image_;
    int downloadBuffer_ = 0;
    size_t downloadOffset_ = 0;
};

}  // namespace sim
