#include "cli/result/exit_codes.h"
#include "cli/tap/line_tap.h"
#include "cli/tap/port_tap.h"

// On Windows the host's end is a second COM port, its adapter cabled (null-modem) to the host's:
// no program here can make a port for the host to open.
void RunTap(const TapSettings& settings, ActionResult* result) {
    PortChoice host;
    std::string error;
    if (!ParsePortText(settings.hostPath, &host, &error)) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message =
            "--link names the host's port on Windows, a second COM port cabled "
            "(null-modem) to the host's: " +
            error;
        return;
    }
    if (host.number == settings.module.number) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = "--link and --port name the same port, " + host.name +
                          "; the tap stands between two ports";
        return;
    }
    RunPortTap(settings, host, result);
}
