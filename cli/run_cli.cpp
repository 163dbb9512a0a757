#include "cli/run_cli.h"

#include <cstring>

#include "cli/actions.h"
#include "cli/baud_search.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_request.h"
#include "cli/exit_codes.h"
#include "cli/module_session.h"
#include "cli/operation_wait.h"
#include "cli/result_report.h"
#include "cli/simulated_module.h"
#include "cli/tap/line_tap.h"
#include "cli/trace/frame_watch.h"
#include "cli/trace/line_monitor.h"
#include "cli/trace/session_capture.h"
#include "link/tick_counter.h"

namespace {

// What a run that stopped before its end had done: a library action names what it wrote or
// kept; any other action was left undone.
std::string WhatWasDone(const CliRequest& request, const ActionResult& result) {
    if (!result.doneNote.empty())
        return request.action + " stopped half-way; " + result.doneNote;
    std::string undone = request.action + " was left undone";
    if (!request.outPath.empty() || !request.rawPath.empty())
        undone += ", and no file was written";
    if (request.action == "restore")
        undone += ": nothing was written";
    return undone;
}

// Ctrl-C (or SIGTERM) ends the run with exit code 130, and says what it left undone.
void NoteInterrupt(const CliRequest& request, const std::string& when, ActionResult* result) {
    std::string undone = result->exitCode == CLI_EXIT_OK
                             ? "the action had finished: " + result->message
                             : WhatWasDone(request, *result);
    result->exitCode = CLI_EXIT_INTERRUPTED;
    result->message = when + ": " + undone;
}

bool UsesWorker(const std::string& action) {
    return action == "enroll" || action == "verify" || action == "identify" ||
           action == "enroll-template" || action == "capture-template" || action == "checkup";
}

// A run that the operator stopped, or whose device disappeared, ends with that, whatever its
// action made of the exchange that was cut short.
void ApplyLineStop(const CliRequest& request, const PortChoice& port, ActionResult* result) {
    LineStop stop = LineStopped();
    if (stop == LINE_DEVICE_GONE) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = port.name + ": the device disappeared " + LineStopPoint() +
                          " - was the adapter unplugged? " + WhatWasDone(request, *result);
        return;
    }
    if (stop == LINE_INTERRUPTED)
        NoteInterrupt(request,
                      std::string("interrupted by ") + InterruptName() + " " + LineStopPoint(),
                      result);
}

// The login and the action, on a port that is ready and a rate that is known.
void LogInAndRun(const CliRequest& request, SessionSettings* settings, ActionResult* result) {
    std::string error;
    result->baudRate = settings->baudRate;
    bool worker = UsesWorker(request.action);
    if (worker && !OpenOperationSink(&error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return;
    }
    uint32_t loginStart = PlatformTickCount();
    if (OpenModuleSession(*settings, result)) {
        result->loginMs = static_cast<long>(ElapsedMs(loginStart, PlatformTickCount()));
        RunAction(request, result);
        CloseModuleSession();
    }
    if (worker)
        CloseOperationSink();
}

// The module's rate when asked for, the login and the action, every frame watched (the search's
// too).
void RunOnPort(const CliRequest& request, SessionSettings* settings, bool trace,
               ActionResult* result) {
    BeginFrameWatch(trace);
    if (!request.autoBaud || FindModuleBaudRate(*settings, &settings->baudRate, result))
        LogInAndRun(request, settings, result);
    EndFrameWatch();
}

// The port as the run names it: the simulated module's device when asked for. false with the
// failure in result.
bool ChoosePort(const CliRequest& request, SessionSettings* settings, bool simulate,
                ActionResult* result) {
    std::string error;
    if (simulate) {
        std::string devicePath;
        if (!StartSimulatedModule(request.finger, &devicePath, &error)) {
            result->exitCode = CLI_EXIT_HOST_FAILURE;
            result->message = error;
            return false;
        }
        settings->port = DevicePortChoice(devicePath);
    }
    return true;
}

// The tap between the host program's end and the module's port.
void RunTapAction(const CliRequest& request, SessionSettings* settings, bool simulate,
                  ActionResult* result) {
    if (!ChoosePort(request, settings, simulate, result))
        return;
    TapSettings tap;
    tap.module = settings->port;
    tap.hostPath = request.linkPath;
    tap.baudRate = settings->baudRate;
    tap.capturePath = request.capturePath;
    RunTap(tap, result);
}

// The port, once everything on the command line has been read and found good.
void Connect(const CliRequest& request, SessionSettings* settings, bool simulate, bool trace,
             ActionResult* result) {
    std::string error;
    if (!ChoosePort(request, settings, simulate, result))
        return;
    if (!PreparePort(settings->port, &error)) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = error;
        return;
    }
    result->port = settings->port.name;
    bool capturing = !request.capturePath.empty();
    int firstRate = request.autoBaud ? CandidateBaudRates().front() : settings->baudRate;
    if (capturing &&
        !BeginSessionCapture(request.capturePath, settings->port.name, firstRate, &error)) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = "--pcap: " + error;
        return;
    }
    // From the first open on: the search for the rate opens the port too.
    BeginLineMonitor(settings->port);
    RunOnPort(request, settings, trace, result);
    EndLineMonitor();
    ApplyLineStop(request, settings->port, result);
    if (capturing && !EndSessionCapture(&error)) {
        if (result->exitCode == CLI_EXIT_OK)
            result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message += "; " + error;
    }
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool errIsTerminal) {
    // --json is looked for before parsing, so that even a command line that does not parse gets
    // its result object.
    bool json = false;
    for (int i = 1; i < argc; ++i)
        json = json || std::strcmp(argv[i], "--json") == 0;
    BeginCliOutput(&out, &err, errIsTerminal);
    uint32_t start = PlatformTickCount();

    CliOptions options;
    ActionResult result;
    std::string error;
    ParseOutcome parsed = ParseCliOptions(argc, argv, out, &options, &error);
    if (parsed == PARSE_HELP) {
        EndCliOutput();
        return CLI_EXIT_OK;
    }
    CliRequest request;
    SessionSettings settings;
    if (parsed == PARSE_FAILED || !ReadCliRequest(options, &request, &settings, &error)) {
        result.exitCode = request.cancelled ? CLI_EXIT_CANCELLED : CLI_EXIT_USAGE;
        result.message = error;
    } else if (ActionNeedsNoModule(request.action)) {
        RunAction(request, &result);
    } else if (request.action == "tap") {
        RunTapAction(request, &settings, options.simulate, &result);
        StopSimulatedModule();
    } else {
        SetPromptsQuiet(request.quiet);
        Connect(request, &settings, options.simulate, options.trace, &result);
        StopSimulatedModule();
        // Ctrl-C where no port was open: before the open, or while a file was read or written.
        if (InterruptRequested() && result.exitCode != CLI_EXIT_INTERRUPTED)
            NoteInterrupt(
                request,
                std::string("interrupted by ") + InterruptName() + " while the port was closed",
                &result);
    }
    result.durationMs = static_cast<long>(ElapsedMs(start, PlatformTickCount()));
    ClearInterruptRequest();
    ReportResult(options.action, result, json);
    EndCliOutput();
    return result.exitCode;
}
