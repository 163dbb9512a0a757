#pragma once
// One unit's check-up at a slot, run as a quorvel-cli process of its own, and what its record
// says: every check with its measurement and limits, and the unit's outcome. PASS when every
// check passed; FAIL when the module failed one (a refusal, a wrong answer, a figure out of its
// limit, or no answer after it had answered); ERROR when the station failed: the port or the
// adapter, a time-out before the module ever answered, or the station's own files.
#include <atomic>
#include <functional>
#include <string>

#include "cli/records/unit_record.h"

struct UnitCheck {
    std::string program;   // quorvel-cli
    std::string port;      // --port
    std::string baud;      // --baud
    std::string password;  // --password; empty for the candidates
    int scratchSlot = 0;
    int librarySize = -1;    // --library; -1 to find it
    std::string limitsPath;  // --limits; empty for the default limits
    std::string folder;      // the unit's report folder (report.json, report.html, result.json)
    int timeoutMs = 0;
    const std::atomic<bool>* stop = nullptr;
    std::function<void(const std::string& step)> onStep;  // each step as it starts
};

// The end of a check-up process, as a record sees it.
struct CheckupEnd {
    int exitCode = -1;            // the process's, or UNIT_PROCESS_* when it was ended
    bool moduleAnswered = false;  // the module had answered the login
    bool hasReport = false;       // report.json was written
};

// The unit's outcome from how its check-up ended.
UnitOutcome JudgeUnit(const CheckupEnd& end);

// Runs the check-up and fills record's steps, outcome, failedStep, message and limits (from the
// report; the caller sets them before, for a run that wrote none). false when the run was stopped
// by the station before it ended: such a unit gets no record.
bool CheckUnit(const UnitCheck& check, UnitRecord* record);
