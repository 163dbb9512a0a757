#pragma once
// The report of a checkup: report.json for a script, report.html for a person (self-contained:
// the finger image inline, a table of the steps, pass or fail).
#include <string>
#include <vector>

#include "cli/checkup/image_quality.h"

struct CheckupStep {
    std::string name;     // "handshake", "image", "enroll", "verify", "identify", "delete"
    std::string outcome;  // "pass", "fail" or "skipped"
    long ms;              // its time
    std::string detail;   // what it found, or why it failed
};

struct CheckupReport {
    std::string created;  // UTC
    std::string port;
    int baudRate = 0;
    std::string login;  // the password that was accepted
    int scratchSlot = 0;
    std::vector<CheckupStep> steps;
    bool hasImage = false;
    ImageQuality quality{};
    std::vector<unsigned char> png;  // the finger image
    bool passed = false;
};

std::string CheckupJson(const CheckupReport& report);
std::string CheckupHtml(const CheckupReport& report);
