/*
 * Holds the single table of quorvel-cli's actions and the two lookups over it. Each row pairs an
 * action's name, summary and options with what it needs of the module, whether it runs on the
 * worker, the text a stopped run adds, a reader that fills the CliRequest from the parsed options,
 * and a run that turns that request into an ActionResult. Backup, restore, checkup and campaign
 * add a function that lists their RunPath entries, and the campaign row also names an option that
 * lets it run without a module. Callers find a row by name with FindCliAction and ask NeedsOf what
 * to open; each run relies on the request fields its own reader filled.
 */
#include "cli/action_table.h"

#include "cli/actions.h"
#include "cli/campaign/campaign_action.h"
#include "cli/checkup/checkup_report.h"
#include "cli/cli_request.h"
#include "cli/library/backup_folder.h"
#include "cli/sniff/line_listener.h"
#include "cli/output/cli_output.h"
#include "cli/records/records_action.h"
#include "cli/station/station_action.h"
#include "cli/tap/line_tap.h"

namespace {

// The options that several actions take, each with the same meaning.
ActionOption Slot(const char* help) {
    // Builds the --slot option with the row's own help text, so every action that takes a slot
    // shares its name and value shape while wording what the slot is for.
    return {OPTION_VALUE, "--slot", "N", help};
}

// Same pattern for --out: one name and FILE shape, the help text per action.
ActionOption Out(const char* help) {
    return {OPTION_VALUE, "--out", "FILE", help};
}

// An ARGUMENT_LIST, so the folder is taken from the values given after the action rather than from
// a named option; its name shows only in the help.
ActionOption Folder(const char* help) {
    return {ARGUMENT_LIST, "folder", "DIR", help};
}

// Options whose help is the same in every row that takes them are shared as constants: threshold
// serves verify and compare.
const ActionOption threshold = {OPTION_VALUE, "--threshold", "N",
                                "the least score that counts as a match, 0..65535 (default 80)"};
// Used by list, backup and restore; the campaign row defines its own --slots with a different
// help.
const ActionOption slots = {
    OPTION_VALUE, "--slots", "FROM-TO",
    "only these slots, FROM-TO or N, within 0..65535 (default: the whole library)"};
// Used by identify, checkup and station; N counts pages, so --library 10 searches pages 0 through
// 9.
const ActionOption library = {OPTION_VALUE, "--library", "N",
                              "search pages 0 to N-1, 1..65536 (default: the whole library, as "
                              "far as the module answers)"};

// Shared by checkup and station, both of which hold their steps to limits.
const ActionOption limits = {OPTION_VALUE, "--limits", "FILE",
                             "hold the steps to the limits of this file (JSON; default: the "
                             "built-in limits)"};

// The station draws its table or its lines on the error stream; its result is the last line.
void RunStationRow(const CliRequest& request, ActionResult* result) {
    // ErrIsTerminal() is evaluated once, before the station starts, so its answer holds for the
    // whole run, and every text the station writes goes through the lambda to WriteErr.
    StationOutcome outcome = RunStationAction(
        request.station, request.simulate, [](const std::string& text) { WriteErr(text); },
        ErrIsTerminal());
    // Only the exit code and the message of the outcome reach the result; nothing else of it is
    // kept.
    result->exitCode = outcome.exitCode;
    result->message = outcome.message;
}

// The tap forwards between the host program's end and the module's port, which it opens itself.
void RunTapOnPort(const CliRequest& request, ActionResult* result) {
    // Copies only what the tap uses from the request into its own settings; no port is opened
    // here, which matches the row's NEEDS_PORT, and RunTap fills the result itself.
    TapSettings tap;
    tap.module = request.session.port;
    tap.hostPath = request.linkPath;
    tap.baudRate = request.session.baudRate;
    tap.capturePath = request.capturePath;
    tap.jsonLines = request.json;
    RunTap(tap, result);
}

// The listener opens its two receive-only ports itself.
void RunListenerOnPorts(const CliRequest& request, ActionResult* result) {
    ListenSettings listen;
    listen.hostRx = request.hostRx;
    listen.moduleRx = request.moduleRx;
    // With automatic rate detection the listener starts at 57600 with hunting on; otherwise it
    // listens only at the session's rate, so a session at 115200 without auto-detection gives
    // 115200 and hunting off.
    listen.baudRate = request.autoBaud ? 57600 : request.session.baudRate;
    listen.hunting = request.autoBaud;
    listen.capturePath = request.capturePath;
    listen.jsonLines = request.json;
    RunListener(listen, result);
}

}  // namespace

// A row: the name, the summary, the action's own options, what it needs of the module, the worker,
// what a stopped run adds to "was left undone", the reader of its values (none when it has none),
// and its run. A new action is a row here, its run function, and its subsection in the man page.
const std::vector<CliAction>& CliActions() {
    // Built on the first call and kept for the program's life, so the pointers FindCliAction
    // returns stay valid for as long as the program runs.
    static const std::vector<CliAction> actions = {
        {"handshake",
         "open the port and log in, nothing more",
         {},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         nullptr,
         [](const CliRequest&, ActionResult* result) { RunHandshake(result); }},
        {"enroll",
         "enroll a finger (two placings) into a slot of the module's library",
         {Slot("the slot to store at, 0..65535 (required)")},
         NEEDS_LOGIN,
         ON_WORKER,
         "",
         ReadSlotValues,
         [](const CliRequest& request, ActionResult* result) { RunEnroll(request.slot, result); }},
        {"verify",
         "compare a finger with one slot (1:1)",
         {Slot("the slot to compare with, 0..65535 (required)"), threshold},
         NEEDS_LOGIN,
         ON_WORKER,
         "",
         ReadVerifyValues,
         [](const CliRequest& request, ActionResult* result) {
             // The slot and threshold arrive as ReadVerifyValues left them in the request; this
             // lambda checks nothing itself.
             RunVerify(request.slot, request.threshold, result);
         }},
        {"identify",
         "search the module's library for a finger (1:N)",
         {library},
         NEEDS_LOGIN,
         ON_WORKER,
         "",
         ReadIdentifyValues,
         [](const CliRequest& request, ActionResult* result) {
             // librarySize is whatever ReadIdentifyValues stored from --library, including its
             // value when the option was not given.
             RunIdentify(request.librarySize, result);
         }},
        {"delete",
         "delete one slot of the module's library",
         {Slot("the slot to delete, 0..65535 (required)")},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         ReadSlotValues,
         [](const CliRequest& request, ActionResult* result) { RunDelete(request.slot, result); }},
        {"erase",
         "erase the module's whole library (asks, or needs --yes)",
         {{OPTION_FLAG, "--yes", "", "confirm that the whole library goes, without asking"}},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         ReadEraseValues,
         [](const CliRequest&, ActionResult* result) { RunErase(result); }},
        {"clear-password",
         "set the module's password to all zero",
         {},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         nullptr,
         [](const CliRequest&, ActionResult* result) { RunClearPassword(result); }},
        {"set-baud",
         "switch the module's serial speed (the port keeps --baud)",
         {{ARGUMENT_ONE, "rate", "57600|115200", "57600 or 115200 (required)"}},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         ReadSetBaudValues,
         [](const CliRequest& request, ActionResult* result) {
             // The run gets request.baudCode, the field ReadSetBaudValues filled from the rate
             // argument.
             RunSetBaud(request.baudCode, result);
         }},
        {"enroll-template",
         "enroll a finger (two placings) on the host and save its 512-byte template",
         {Out("the template file to write (required)")},
         NEEDS_LOGIN,
         ON_WORKER,
         ", and no file was written",
         ReadOutValues,
         [](const CliRequest& request, ActionResult* result) {
             // Shares ReadOutValues and the leftUndone text with capture-template, so a stopped
             // run of either reports that no file was written.
             RunEnrollTemplate(request.outPath, result);
         }},
        {"capture-template",
         "capture a finger (one placing) on the host and save its template",
         {Out("the template file to write (required)")},
         NEEDS_LOGIN,
         ON_WORKER,
         ", and no file was written",
         ReadOutValues,
         [](const CliRequest& request, ActionResult* result) {
             RunCaptureTemplate(request.outPath, result);
         }},
        {"compare",
         "write two template files into the module and let its matcher score them",
         {{ARGUMENT_LIST, "files", "FILE FILE", "the two template files, 512 bytes each"},
          threshold},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         ReadCompareValues,
         [](const CliRequest& request, ActionResult* result) {
             // The two templates are already loaded into request.first and request.second by the
             // row's reader.
             RunCompare(request.first, request.second, request.threshold, result);
             // The file names are copied into the result after the run returns, so they are there
             // whatever the comparison's outcome.
             result->files = request.files;
         }},
        {"image",
         "capture a finger and save its image",
         {{OPTION_VALUE, "--out", "FILE.png", "an 8-bit greyscale PNG of 256 x 288"},
          {OPTION_VALUE, "--raw", "FILE", "the 36,864 packed bytes (4 bits a pixel)"}},
         NEEDS_LOGIN,
         NO_WORKER,
         ", and no file was written",
         ReadImageValues,
         [](const CliRequest& request, ActionResult* result) {
             RunImage(request.outPath, request.rawPath, result);
         }},
        {"list",
         "list the occupied slots of the module's library",
         {slots},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         ReadListValues,
         [](const CliRequest& request, ActionResult* result) { RunList(request.slots, result); }},
        {"backup",
         "save every occupied slot's template into a folder, with a manifest",
         {Folder("the backup folder (required)"),
          slots,
          {OPTION_FLAG, "--force", "", "replace a backup that the folder holds"},
          {OPTION_FLAG, "--resume", "",
           "complete an incomplete backup: only the slots it lacks are read, those it has are "
           "checked against the module first"}},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         ReadBackupValues,
         [](const CliRequest& request, ActionResult* result) {
             RunBackup(request.slots, request.folder, request.resume, result);
         },
         [](const CliRequest& request, std::vector<RunPath>* paths) {
             // The function after the run adds this row's RunPath entries for its folder to paths;
             // rows that end at their run have none.
             AddBackupPaths(request.folder, paths);
         }},
        {"restore",
         "store the templates of a backup folder into the library",
         {Folder("the backup folder (required)"),
          slots,
          {OPTION_FLAG, "--force", "", "overwrite slots that hold a template"}},
         NEEDS_LOGIN,
         NO_WORKER,
         ": nothing was written",
         ReadRestoreValues,
         [](const CliRequest& request, ActionResult* result) {
             // Restore gets the templates and manifest the reader already loaded, plus the folder
             // and --force; with its leftUndone text a stopped run's message reads "restore was
             // left undone: nothing was written".
             RunRestore(request.restoreTemplates, request.restoreManifest, request.folder,
                        request.force, result);
         },
         [](const CliRequest& request, std::vector<RunPath>* paths) {
             AddRestorePaths(request.folder, paths);
         }},
        {"checkup",
         "an incoming check of the module, written as report.json and report.html",
         {Slot("a scratch slot that holds no template (required)"),
          library,
          {OPTION_VALUE, "--report", "DIR", "the report folder (required)"},
          limits},
         NEEDS_LOGIN,
         ON_WORKER,
         "",
         ReadCheckupValues,
         [](const CliRequest& request, ActionResult* result) {
             // Checkup gets the scratch slot, the --library page count, the --report folder held
             // in request.folder, and the limits from --limits or the built-in ones.
             RunCheckup(request.slot, request.librarySize, request.folder, request.limits, result);
         },
         [](const CliRequest& request, std::vector<RunPath>* paths) {
             AddCheckupPaths(request.folder, paths);
         }},
        {"campaign",
         "an accuracy campaign: enrol fingers into scratch slots, genuine attempts, impostor "
         "comparisons; figures and a report in DIR",
         {Folder("the campaign's folder: its store, figures and report (required)"),
          {OPTION_VALUE, "--fingers", "N", "fingers to enrol, 2..1000 (default 10)"},
          {OPTION_VALUE, "--attempts", "M", "genuine attempts per finger, 1..1000 (default 5)"},
          {OPTION_VALUE, "--slots", "FROM-TO",
           "the scratch slots, one per finger (default from 100); what they hold is backed up "
           "first and put back at the end"},
          {OPTION_VALUE, "--level", "L", "set the module's security level 1..5 first"},
          {OPTION_VALUE, "--persons", "LIST",
           "the person of each finger, \"1,1,2,...\": one person's fingers are compared apart"},
          {OPTION_VALUE, "--condition", "NAME",
           "--simulate: how the fingers lie in the attempts: normal, dry, wet, partial, smudged"},
          {OPTION_VALUE, "--seed", "N", "--simulate: which captures the fingers give (default 1)"},
          {OPTION_FLAG, "--resume", "", "continue the campaign in DIR where it stopped"},
          {OPTION_FLAG, "--restore-slots", "",
           "put back what the scratch slots held (after a crash), nothing more"},
          {OPTION_VALUE, "--plan", "RATE",
           "say how many fingers and attempts a claim \"below RATE\" needs and how long the line "
           "takes; needs no module"}},
         NEEDS_LOGIN,
         NO_WORKER,
         "",
         ReadCampaignValues,
         [](const CliRequest& request, ActionResult* result) {
             // Plan mode is settled before any module detail is used and returns at once; it takes
             // only the session's rate, to reckon how long the line takes.
             if (request.campaign.mode == CAMPAIGN_PLAN) {
                 RunCampaignPlan(request.campaign, request.session.baudRate, result);
                 return;
             }
             // A copy, because the request is const and the run needs module and, when simulating,
             // presentFinger filled in.
             CampaignRequest campaign = request.campaign;
             // The module's description joins the port the result already names with the rate; a
             // port P at 57600 gives "P at 57600 baud".
             campaign.module =
                 result->port + " at " + std::to_string(request.session.baudRate) + " baud";
             // With --simulate the campaign presents fingers through PresentSimulatedFinger;
             // otherwise presentFinger stays as the request had it.
             if (campaign.simulate)
                 campaign.presentFinger = PresentSimulatedFinger;
             RunCampaign(campaign, result);
         },
         [](const CliRequest& request, std::vector<RunPath>* paths) {
             // AddCampaignPaths takes the whole campaign request; after it the row names --plan as
             // the option that drops its need of a module, which NeedsOf checks.
             AddCampaignPaths(request.campaign, paths);
         },
         "--plan"},
        {"ports",
         "list the serial ports of this computer (no module needed)",
         {},
         NEEDS_NO_MODULE,
         NO_WORKER,
         "",
         nullptr,
         [](const CliRequest&, ActionResult* result) { RunPorts(result); }},
        {"station",
         "check every port of a fixture in parallel and keep a record of every unit (with "
         "--simulate: a station of simulated units)",
         {{ARGUMENT_LIST, "ports", "PORT|PATTERN...",
           "the fixture's ports: numbers or paths, or patterns over /dev/serial/by-path/* "
           "(Linux) or COM names (Windows) (required but with --simulate)"},
          Slot("the check-up's scratch slot, empty on every unit (required but with --simulate)"),
          {OPTION_VALUE, "--units", "N",
           "end after N check-ups, a retest counting (default: run until Ctrl-C; with "
           "--simulate: 8 units)"},
          {OPTION_VALUE, "--labels", "FILE|-",
           "the units' labels, a line each (\"LABEL\" or \"SLOT: LABEL\"), from a file or as a "
           "barcode scanner types them (-) (default: the slot and the time)"},
          limits,
          {OPTION_VALUE, "--records", "FILE.db",
           "the station's SQLite file, on a local disk (default: quorvel-station-NAME.db)"},
          {OPTION_VALUE, "--db", "postgresql://...",
           "write every record to this PostgreSQL server too, through an outbox (Linux)"},
          {OPTION_VALUE, "--station", "NAME", "the station's name (default: the computer's)"},
          {OPTION_VALUE, "--operator", "NAME", "the operator's name (default: the login name)"},
          {OPTION_VALUE, "--reports", "DIR", "keep each unit's report in DIR/RECORD-ID/"},
          library},
         NEEDS_NO_MODULE,
         NO_WORKER,
         "",
         ReadStationValues,
         RunStationRow},
        {"records",
         "what a station's records say: yields, exports, an HTML summary, or an import into "
         "the server",
         {{ARGUMENT_LIST, "what", "[yield|export|summary|import FILE.db]",
           "yield (the default), export, summary, or import FILE.db into the server"},
          {OPTION_VALUE, "--db", "FILE.db|postgresql://...",
           "the records: a station's SQLite file, or the line's server (required)"},
          {OPTION_VALUE, "--since", "DAY|TIME", "from this UTC day or time on (2026-12-13)"},
          {OPTION_VALUE, "--until", "DAY|TIME", "up to this UTC day (whole) or time"},
          {OPTION_VALUE, "--format", "csv|jsonl|junit", "export: the format (required)"},
          Out("export, summary: the file to write (required)")},
         NEEDS_NO_MODULE,
         NO_WORKER,
         "",
         ReadRecordsValues,
         [](const CliRequest& request, ActionResult* result) {
             // The choice of yield, export, summary or import, with its dates, format and files,
             // reaches the run only through request.records.
             RunRecords(request.records, result);
         }},
        {"tap",
         "stand between a host program and the module: forward every byte both ways and print "
         "each frame",
         {{OPTION_VALUE, "--link", "PATH|PORT",
           "the host program's end: a second serial port cabled to the host's (a device path, or "
           "on Windows a COM port), or on Linux a free path where a pseudo-terminal is made for "
           "the host (required)"}},
         NEEDS_PORT,
         NO_WORKER,
         "",
         ReadTapValues,
         RunTapOnPort},
        {"sniff",
         "listen to a host and the module on two receive-only ports, never sending a byte: "
         "print each frame in order and with its direction",
         {{OPTION_VALUE, "--host-rx", "PORT",
           "the port wired to the host's TX line: a number 1..255 or a device path (required)"},
          {OPTION_VALUE, "--module-rx", "PORT",
           "the port wired to the module's TX line (required)"}},
         NEEDS_OWN_PORTS,
         NO_WORKER,
         "",
         ReadSniffValues,
         RunListenerOnPorts},
    };
    return actions;
}

// The campaign row names --plan, so campaign --plan needs no module while a plain campaign needs a
// logged-in port; a row without such an option always gets its own needs.
ActionNeeds NeedsOf(const CliAction& action, const CliOptions& options) {
    // The null check comes first, so options.Given is never asked about a null name.
    return action.withoutModule && options.Given(action.withoutModule) ? NEEDS_NO_MODULE
                                                                       : action.needs;
}

// A linear search comparing the exact name; letter case and abbreviations are not matched, so
// "Enroll" finds nothing and yields null.
const CliAction* FindCliAction(const std::string& name) {
    for (const CliAction& action : CliActions()) {
        if (name == action.name)
            return &action;
    }
    return nullptr;
}
