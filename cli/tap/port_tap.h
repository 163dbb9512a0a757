#pragma once
// The tap between two serial ports, each held as a serial end (cli/ports/serial_end.h) beside the
// module's link: the module on one, the host program's adapter (through a null-modem cable) on the
// other. One thread waits on both and forwards every byte to the other side at once and
// unchanged; each frame is printed as it passes and, with a capture file, kept. A host on the far
// end of a cable cannot be asked for its rate: both ports run at --baud, and both follow a
// SetSystemParameter of the rate once the module has acknowledged it (the module answers at the
// old rate, then both sides run at the new one). Runs until Ctrl-C or until a port goes away.
#include "cli/ports/port_choice.h"
#include "cli/result/action_result.h"
#include "cli/tap/line_tap.h"

void RunPortTap(const TapSettings& settings, const PortChoice& host, ActionResult* result);
