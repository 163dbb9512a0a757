#pragma once
// The capture of a tap (--pcap), begun the same way for the tap of a pseudo-terminal and for the
// tap between two ports: one interface at the line's rate, named for the host's end.
#include <string>

#include "cli/result/action_result.h"
#include "cli/tap/line_tap.h"
#include "cli/trace/growing_capture.h"

// Begins *capture when the settings ask for one. false, with result filled in (a usage error and
// its reason), when the file cannot be made.
bool BeginTapCapture(const TapSettings& settings, const std::string& moduleName,
                     const std::string& hostName, GrowingCapture* capture, ActionResult* result);
