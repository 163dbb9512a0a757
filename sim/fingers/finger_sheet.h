#pragma once
// A sheet that shows what the simulated fingers look like: the five pattern classes in the top
// row, one finger in the five conditions in the bottom row, each image labelled, as one PNG.
#include <string>

namespace sim {

// Writes the sheet to `path`; false with the reason in `error`.
bool WriteFingerSheet(const std::string& path, std::string* error);

}  // namespace sim
