#pragma once
// How a run's result is shown: one line on standard output (a success, a refusal or no match, all
// of which are the module's answer) or on standard error (bad usage, no reply, a port or host
// failure); or one JSON object on standard output for a script.
#include <string>

#include "cli/result/action_result.h"

void ReportResult(const std::string& action, const ActionResult& result, bool json);

// The JSON object of a result: action (null when the command line named none), ok, exit, outcome,
// message, then the facts it has. Text that is not UTF-8 (a file name) comes out with U+FFFD in
// place of each bad byte, so the object is always valid JSON.
std::string ResultJson(const std::string& action, const ActionResult& result);
