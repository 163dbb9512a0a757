#pragma once
// What a station keeps of one unit it checked: who, where, when, with which limits, every check
// with its measurement and limits, and the unit's outcome. A retest names the record it
// supersedes.
#include <optional>
#include <string>
#include <vector>

// A unit's outcome. ERROR means the station failed (the adapter, the port, or a time-out before
// the module ever answered), so that the yield counts modules, not cables.
enum class UnitOutcome { Pass, Fail, Error };

// "PASS", "FAIL", "ERROR".
const char* UnitOutcomeName(UnitOutcome outcome);
// Reads one of those names. false for any other text.
bool ParseUnitOutcome(const std::string& name, UnitOutcome* outcome);

// One check of a unit: a step of the check-up ("enroll") or a figure it measured
// ("image.coverage"), with its limits and its outcome: "pass", "fail" or "skipped".
struct StepRecord {
    std::string name;
    std::optional<double> measurement;
    std::string unit;
    std::optional<double> low;   // the least value that passes
    std::optional<double> high;  // the greatest value that passes
    std::string outcome;
    std::string detail;
};

struct UnitRecord {
    std::string id;  // a random 128-bit id in hex: the key that makes every write happen once
    std::string station;
    std::string slot;
    std::string label;        // the unit's label
    std::string labelSource;  // "scanned", "file" or "generated"
    std::string operatorName;
    std::string software;  // the program's version
    std::string limitsVersion;
    std::string limitsHash;  // SHA-256 of the limits file
    std::string started;     // UTC, 2026-12-13T08:00:00.250Z
    std::string ended;
    UnitOutcome outcome = UnitOutcome::Error;
    std::string failedStep;  // the first check that failed, or where the station failed
    std::string message;     // what happened, in a line
    std::string supersedes;  // the id of the record this retest supersedes; empty for none
    std::vector<StepRecord> steps;
};

// A new record id: 32 lower-case hex digits from the system's random source.
std::string NewRecordId();

// The time now in UTC with milliseconds: 2026-12-13T08:00:00.250Z. Such texts sort as times do.
std::string UtcMillisecondTimestamp();
