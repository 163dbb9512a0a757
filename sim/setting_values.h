#pragma once
// The values that the command line and the control commands both set: a password, a forced score,
// a time in seconds.
#include <string>

#include "sim/module_model.h"

namespace sim {

// Reads a password written as 8 hex digits, e.g. 716d747a for the bytes of "qmtz".
bool ParsePassword(const std::string& text, Password* password);

// Reads a forced score, 0 to 65,535.
bool ParseScore(const std::string& text, int* score);

// Reads seconds with up to three decimals ("0", "0.4", "2.25") into milliseconds, at most 60 s.
bool ParseSeconds(const std::string& text, int* milliseconds);

}  // namespace sim
