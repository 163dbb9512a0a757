#include "cli/run_cli.h"

#include <cstring>

#include "cli/actions.h"
#include "cli/baud_search.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_request.h"
#include "cli/exit_codes.h"
#include "cli/frame_watch.h"
#include "cli/module_session.h"
#include "cli/operation_wait.h"
#include "cli/result_report.h"
#include "cli/simulated_module.h"
#include "link/tick_counter.h"

namespace {

bool UsesWorker(const std::string& action) {
    return action == "enroll" || action == "verify" || action == "identify" ||
           action == "enroll-template" || action == "capture-template" || action == "checkup";
}

// The port, once everything on the command line has been read and found good.
void Connect(const CliRequest& request, SessionSettings* settings, bool simulate, bool trace,
             ActionResult* result) {
    std::string error;
    if (simulate) {
        std::string devicePath;
        if (!StartSimulatedModule(request.finger, &devicePath, &error)) {
            result->exitCode = CLI_EXIT_HOST_FAILURE;
            result->message = error;
            return;
        }
        settings->port = DevicePortChoice(devicePath);
    }
    if (!PreparePort(settings->port, &error)) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = error;
        return;
    }
    result->port = settings->port.name;
    if (request.autoBaud && !FindModuleBaudRate(*settings, &settings->baudRate, result))
        return;
    result->baudRate = settings->baudRate;
    bool worker = UsesWorker(request.action);
    if (worker && !OpenOperationSink(&error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return;
    }
    BeginFrameWatch(trace);
    uint32_t loginStart = PlatformTickCount();
    if (OpenModuleSession(*settings, result)) {
        result->loginMs = static_cast<long>(ElapsedMs(loginStart, PlatformTickCount()));
        RunAction(request, result);
        CloseModuleSession();
    }
    EndFrameWatch();
    if (worker)
        CloseOperationSink();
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
        result.exitCode = CLI_EXIT_USAGE;
        result.message = error;
    } else if (ActionNeedsNoModule(request.action)) {
        RunAction(request, &result);
    } else {
        SetPromptsQuiet(request.quiet);
        Connect(request, &settings, options.simulate, options.trace, &result);
        StopSimulatedModule();
    }
    result.durationMs = static_cast<long>(ElapsedMs(start, PlatformTickCount()));
    ReportResult(options.action, result, json);
    EndCliOutput();
    return result.exitCode;
}
