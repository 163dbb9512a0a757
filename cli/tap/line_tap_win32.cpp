/*
 * Refuses the tap on Windows as a usage error whose message says to tap from Linux between two
 * serial adapters.
 */
#include "cli/result/exit_codes.h"
#include "cli/tap/line_tap.h"

void RunTap(const TapSettings&, ActionResult* result) {
    result->exitCode = CLI_EXIT_USAGE;
    result->message =
        "tap is available on Linux only (it stands between two ports, and the Windows port layer "
        "holds one); tap a Windows host from a Linux machine between two serial adapters, as the "
        "README says";
}
