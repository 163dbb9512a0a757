#pragma once
// The command line of quorvel-sim.
#include <optional>
#include <string>
#include <vector>

#include "sim/fingers/finger_condition.h"
#include "sim/fingers/finger_sensor.h"
#include "sim/module_model.h"

namespace sim {

// A module takes this long for one capture attempt.
enum : int { kDefaultCaptureMs = 400 };

struct ProgramOptions {
    std::string link;    // --link: a symlink to the served device, removed at exit
    std::string device;  // --device: serve this serial device instead of a new pty
    int baud = 57600;    // --baud: the module's line rate at the start
    bool baudGiven = false;
    bool anyRate = false;               // --any-rate: a pty answers at whatever rate the host set
    int captureMs = kDefaultCaptureMs;  // --capture-time SECONDS, in milliseconds
    Password password{};                // --password HEX8
    std::string finger = "none";        // --finger: none, ID or auto[:ID]
    FingerCondition condition = FingerCondition::Normal;  // --condition
    std::vector<FingerRange> script;                      // --script: replaces --finger when given
    size_t chunk = kDefaultChunkSize;                     // --chunk
    size_t library = kLibraryPages;                       // --library: pages in the library
    uint8_t emptyCode = 0x0A;    // --empty-code: LoadTemplate's answer for an empty page
    int pace = 0;                // --pace BAUD, 0 for none
    std::optional<int> score;    // --score N
    bool hideLowScores = false;  // --hide-low-scores: MatchFeatures reports 0 below the threshold
    std::string record;          // --record FILE
    std::string pcap;            // --pcap FILE: a capture of what the module hears and says
    std::string replay;          // --replay FILE: answer from this capture instead of the model
    std::string control;         // --control PATH
    bool silent = false;         // --silent
    std::string sheet;           // --sheet FILE: write the sheet of fingers and end
    bool help = false;           // --help
    bool version = false;        // --version
};

// Reads the arguments after the program name; false with the reason in `error`.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error);

extern const char* const kUsage;

}  // namespace sim
