#pragma once
// The report of a checkup: report.json for a script, report.html for a person (self-contained:
// the finger image inline, a table of the steps, pass or fail).
#include <optional>
#include <string>
#include <vector>

#include "cli/checkup/image_quality.h"
#include "cli/files/run_path.h"

// The report's files in its folder.
const char* const CHECKUP_JSON_FILE = "report.json";
const char* const CHECKUP_HTML_FILE = "report.html";

// The report folder and the two files written into it.
void AddCheckupPaths(const std::string& folder, std::vector<RunPath>* paths);

struct CheckupStep {
    std::string name;     // "handshake", "image", "enroll", "verify", "identify", "delete"
    std::string outcome;  // "pass", "fail" or "skipped"
    long ms;              // its time
    std::string detail;   // what it found, or why it failed
};

// One check of a step held to its limit: the step's time, or a figure the step measured
// (CheckKinds names them all). outcome: "pass", "fail" or "skipped" (no value then).
struct CheckupCheck {
    std::string name;
    std::optional<double> value;
    std::string unit;
    std::optional<double> min;
    std::optional<double> max;
    std::string outcome;
    std::string detail;  // how a failed check missed its limit
};

struct CheckupReport {
    std::string created;  // UTC
    std::string port;
    int baudRate = 0;
    std::string login;  // the password that was accepted
    int scratchSlot = 0;
    std::vector<CheckupStep> steps;
    std::vector<CheckupCheck> checks;
    std::string limitsVersion;
    std::string limitsHash;
    bool hasImage = false;
    ImageQuality quality{};
    std::vector<unsigned char> png;  // the finger image
    bool passed = false;
};

std::string CheckupJson(const CheckupReport& report);
std::string CheckupHtml(const CheckupReport& report);
