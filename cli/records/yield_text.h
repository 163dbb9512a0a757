#pragma once
// The yields said as lines for a person, and as one JSON object for a script.
#include <string>

#include "cli/records/record_yield.h"

std::string YieldText(const YieldReport& yield);
std::string YieldJson(const YieldReport& yield);
