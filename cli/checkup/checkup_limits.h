#pragma once
// The limits a check-up is held to, from a versioned limits file (JSON):
//
//   {"limits": "incoming-2026.1",
//    "checks": {"handshake": {"max": 3000, "unit": "ms"},
//               "image.coverage": {"min": 0.6, "unit": "share"},
//               "verify.score": {"min": 100, "unit": "score"}}}
//
// "limits" names the version; each check may have a least value (min), a greatest (max) or both,
// and names its unit, which must be the check's own, so that a file written for seconds is never
// read as milliseconds. The file's SHA-256 goes into every record made under it.
#include <optional>
#include <string>
#include <vector>

// A check of the check-up: a step's time, or a figure a step measures.
struct CheckKind {
    const char* name;  // "handshake", "image.coverage", ...
    const char* unit;  // "ms", "share", "levels", "score"
    const char* what;  // for the help and the manual
};

// Every check a check-up makes, in the order it makes them.
const std::vector<CheckKind>& CheckKinds();
// The check of that name, or null.
const CheckKind* FindCheckKind(const std::string& name);

struct CheckLimit {
    std::string check;
    std::optional<double> min;
    std::optional<double> max;
};

struct CheckupLimits {
    std::string version;
    std::string sha256;  // of the file's bytes
    std::vector<CheckLimit> limits;
};

// Reads a limits file's text. false with a message that names what is wrong and where.
bool ReadCheckupLimits(const std::string& text, CheckupLimits* limits, std::string* error);

// Reads a limits file (checkup, station). false with a message that names the file.
bool ReadLimitsFile(const std::string& path, CheckupLimits* limits, std::string* error);

// The limits a check-up is held to when no file is given: those the module must meet in any
// case. Their text, hashed like a file's, is what `limits` prints.
const std::string& DefaultLimitsText();
CheckupLimits DefaultCheckupLimits();

// The limit of a check, or null when the check has none.
const CheckLimit* FindLimit(const CheckupLimits& limits, const std::string& check);

// Whether value meets the limit (a check without one always does); *why says how it misses:
// "0.42 share is below the least 0.6".
bool WithinLimit(const CheckLimit* limit, double value, const std::string& unit, std::string* why);
