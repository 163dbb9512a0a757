#include "cli/run_cli.h"

#include <cstring>

#include "cli/action_table.h"
#include "cli/baud_search.h"
#include "cli/cli_options.h"
#include "cli/output/cli_output.h"
#include "cli/cli_request.h"
#include "cli/result/exit_codes.h"
#include "cli/module_session.h"
#include "cli/operation_wait.h"
#include "cli/result/result_report.h"
#include "cli/simulated_module.h"
#include "cli/trace/frame_watch.h"
#include "cli/trace/line_monitor.h"
#include "cli/trace/session_capture.h"
#include "link/tick_counter.h"

namespace {

// What a run that stopped before its end had done: a library action names what it wrote or
// kept; any other action was left undone.
std::string WhatWasDone(const CliRequest& request, const ActionResult& result) {
    std::string action = request.action->name;
    if (!result.doneNote.empty())
        return action + " stopped half-way; " + result.doneNote;
    return action + " was left undone" + request.action->leftUndone;
}

// Ctrl-C (or SIGTERM) ends the run with exit code 130, and says what it left undone.
void NoteInterrupt(const CliRequest& request, const std::string& when, ActionResult* result) {
    std::string undone = result->exitCode == CLI_EXIT_OK
                             ? "the action had finished: " + result->message
                             : WhatWasDone(request, *result);
    result->exitCode = CLI_EXIT_INTERRUPTED;
    result->message = when + ": " + undone;
}

// A run that the operator stopped, or whose device disappeared, ends with that, whatever its
// action made of the exchange that was cut short.
void ApplyLineStop(const CliRequest& request, const PortChoice& port, ActionResult* result) {
    LineStop stop =
        result->exitCode == CLI_EXIT_PORT_FAILURE ? LineStoppedAfterPortFailure() : LineStopped();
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
void LogInAndRun(const CliRequest& request, ActionResult* result) {
    std::string error;
    result->baudRate = request.session.baudRate;
    bool worker = request.action->worker == ON_WORKER;
    if (worker && !OpenOperationSink(&error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return;
    }
    uint32_t loginStart = PlatformTickCount();
    if (OpenModuleSession(request.session, result)) {
        result->loginMs = static_cast<long>(ElapsedMs(loginStart, PlatformTickCount()));
        request.action->run(request, result);
        CloseModuleSession();
    }
    if (worker)
        CloseOperationSink();
}

// The module's rate when asked for, the login and the action, every frame watched (the search's
// too).
void RunOnPort(CliRequest* request, ActionResult* result) {
    BeginFrameWatch(request->trace);
    SessionSettings* settings = &request->session;
    if (!request->autoBaud || FindModuleBaudRate(*settings, &settings->baudRate, result))
        LogInAndRun(*request, result);
    EndFrameWatch();
}

// The port as the run names it: the simulated module's device when asked for. false with the
// failure in result.
bool ChoosePort(CliRequest* request, ActionResult* result) {
    std::string error;
    if (request->simulate) {
        std::string devicePath;
        if (!StartSimulatedModule(request->finger, request->captureMs, &devicePath, &error)) {
            result->exitCode = CLI_EXIT_HOST_FAILURE;
            result->message = error;
            return false;
        }
        request->session.port = DevicePortChoice(devicePath);
    }
    return true;
}

// The port, once everything on the command line has been read and found good.
void Connect(CliRequest* request, ActionResult* result) {
    std::string error;
    if (!ChoosePort(request, result))
        return;
    const PortChoice& port = request->session.port;
    if (!PreparePort(port, &error)) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = error;
        return;
    }
    result->port = port.name;
    bool capturing = !request->capturePath.empty();
    int firstRate = request->autoBaud ? CandidateBaudRates().front() : request->session.baudRate;
    if (capturing && !BeginSessionCapture(request->capturePath, port.name, firstRate, &error)) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = "--pcap: " + error;
        return;
    }
    // From the first open on: the search for the rate opens the port too.
    BeginLineMonitor(port);
    RunOnPort(request, result);
    EndLineMonitor();
    ApplyLineStop(*request, port, result);
    if (capturing && !EndSessionCapture(&error)) {
        if (result->exitCode == CLI_EXIT_OK)
            result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message += "; " + error;
    }
}

// The action where its row says: without a module, on the module's port, or logged in.
void RunRequest(CliRequest* request, ActionResult* result) {
    const CliAction& action = *request->action;
    switch (request->needs) {
        case NEEDS_NO_MODULE:
            action.run(*request, result);
            break;
        case NEEDS_OWN_PORTS:
            action.run(*request, result);
            break;
        case NEEDS_PORT:
            if (ChoosePort(request, result))
                action.run(*request, result);
            StopSimulatedModule();
            break;
        case NEEDS_LOGIN:
            SetPromptsQuiet(request->quiet);
            Connect(request, result);
            StopSimulatedModule();
            // Ctrl-C where no port was open: before the open, or while a file was read or
            // written.
            if (InterruptRequested() && result->exitCode != CLI_EXIT_INTERRUPTED)
                NoteInterrupt(
                    *request,
                    std::string("interrupted by ") + InterruptName() + " while the port was closed",
                    result);
            break;
    }
}

// --pcap - (or --pcap=-), looked for before parsing, as --json is.
bool CaptureGoesToStandardOutput(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pcap=-") == 0 ||
            (std::strcmp(argv[i], "--pcap") == 0 && i + 1 < argc &&
             std::strcmp(argv[i + 1], "-") == 0))
            return true;
    }
    return false;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool errIsTerminal) {
    // --json is looked for before parsing, so that even a command line that does not parse gets
    // its result object.
    bool json = false;
    for (int i = 1; i < argc; ++i)
        json = json || std::strcmp(argv[i], "--json") == 0;
    // A capture on standard output has it to itself: the result and the tap's lines go to the
    // error stream.
    BeginCliOutput(CaptureGoesToStandardOutput(argc, argv) ? &err : &out, &err, errIsTerminal);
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
    if (parsed == PARSE_FAILED || !ReadCliRequest(options, &request, &error)) {
        result.exitCode = request.cancelled ? CLI_EXIT_CANCELLED : CLI_EXIT_USAGE;
        result.message = error;
    } else {
        UseCodeNames(request.codeNames);
        RunRequest(&request, &result);
    }
    UseCodeNames(SimulatorCodeNames());
    result.durationMs = static_cast<long>(ElapsedMs(start, PlatformTickCount()));
    ClearInterruptRequest();
    ReportResult(options.action, result, json);
    EndCliOutput();
    return result.exitCode;
}
