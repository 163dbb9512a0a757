#pragma once
// The control commands of the simulated module, one per line, as they come on standard input or
// on the control socket:
//   place ID [CONDITION] | lift | auto [ID] [CONDITION] | condition CONDITION
//   score N | score off | password HEX8 | silent on|off | capture-time SECONDS
//   fault KIND [cmd=HEX] [page=N] [times=N] [value=N] | clear-faults | captures | page N | help |
//   quit
// Each line gets one reply line, "ok ..." or "error ...".
#include <string>

#include "sim/module_model.h"

namespace sim {

class ModuleServer;

// Carries out one line (without its line end) and returns the reply line, without its line end.
// `quit` becomes true when the line asks the program to end.
std::string RunControlCommand(ModuleServer& server, const std::string& line, bool* quit);

// The reply to "help": the control commands, on one line.
extern const char* const kControlHelp;

}  // namespace sim
