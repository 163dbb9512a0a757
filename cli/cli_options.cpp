#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include "cli/exit_codes.h"
#include "quorvel_version.h"

namespace {

std::string ActionList() {
    std::string list;
    for (const std::string& action : CliActionNames()) {
        if (!list.empty())
            list += ", ";
        list += action;
    }
    return list;
}

void AddSlot(CLI::App* action, CliOptions* options, const char* what) {
    action->add_option("--slot", options->slot, what)->type_name("N");
}

void AddOut(CLI::App* action, CliOptions* options, const char* what) {
    action->add_option("--out", options->out, what)->type_name("FILE");
}

void AddThreshold(CLI::App* action, CliOptions* options) {
    action
        ->add_option("--threshold", options->threshold,
                     "the least score that counts as a match, 0..65535 (default 80)")
        ->type_name("N");
}

void AddSlots(CLI::App* action, CliOptions* options) {
    action
        ->add_option("--slots", options->slots,
                     "only these slots, FROM-TO or N, within 0..65535 (default: the whole "
                     "library)")
        ->type_name("FROM-TO");
}

void AddLibrary(CLI::App* action, CliOptions* options) {
    action
        ->add_option("--library", options->library,
                     "search pages 0 to N-1, 1..65536 (default: the whole library, as far as the "
                     "module answers)")
        ->type_name("N");
}

void AddFolder(CLI::App* action, CliOptions* options, const char* what) {
    action->add_option("folder", options->files, what)->type_name("DIR")->expected(0, -1);
}

void DefineActions(CLI::App& app, CliOptions* options) {
    app.add_subcommand("handshake", "open the port and log in, nothing more");
    AddSlot(app.add_subcommand("enroll",
                               "enroll a finger (two placings) into a slot of the "
                               "module's library"),
            options, "the slot to store at, 0..65535 (required)");
    CLI::App* verify = app.add_subcommand("verify", "compare a finger with one slot (1:1)");
    AddSlot(verify, options, "the slot to compare with, 0..65535 (required)");
    AddThreshold(verify, options);
    AddLibrary(app.add_subcommand("identify", "search the module's library for a finger (1:N)"),
               options);
    AddSlot(app.add_subcommand("delete", "delete one slot of the module's library"), options,
            "the slot to delete, 0..65535 (required)");
    app.add_subcommand("erase", "erase the module's whole library (asks, or needs --yes)")
        ->add_flag("--yes", options->yes, "confirm that the whole library goes, without asking");
    app.add_subcommand("clear-password", "set the module's password to all zero");
    app.add_subcommand("set-baud", "switch the module's serial speed (the port keeps --baud)")
        ->add_option("rate", options->baudValue, "57600 or 115200 (required)")
        ->type_name("57600|115200");
    AddOut(app.add_subcommand("enroll-template",
                              "enroll a finger (two placings) on the host and save its 512-byte "
                              "template"),
           options, "the template file to write (required)");
    AddOut(app.add_subcommand("capture-template",
                              "capture a finger (one placing) on the host and save its template"),
           options, "the template file to write (required)");
    CLI::App* compare = app.add_subcommand(
        "compare", "write two template files into the module and let its matcher score them");
    compare->add_option("files", options->files, "the two template files, 512 bytes each")
        ->expected(0, -1)
        ->type_name("FILE FILE");
    AddThreshold(compare, options);
    CLI::App* image = app.add_subcommand("image", "capture a finger and save its image");
    image->add_option("--out", options->out, "an 8-bit greyscale PNG of 256 x 288")
        ->type_name("FILE.png");
    image->add_option("--raw", options->raw, "the 36,864 packed bytes (4 bits a pixel)")
        ->type_name("FILE");
    AddSlots(app.add_subcommand("list", "list the occupied slots of the module's library"),
             options);
    CLI::App* backup = app.add_subcommand(
        "backup", "save every occupied slot's template into a folder, with a manifest");
    AddFolder(backup, options, "the backup folder (required)");
    AddSlots(backup, options);
    backup->add_flag("--force", options->force, "replace a backup that the folder holds");
    backup->add_flag("--resume", options->resume,
                     "complete an incomplete backup: only the slots it lacks are read, those it "
                     "has are checked against the module first");
    CLI::App* restore =
        app.add_subcommand("restore", "store the templates of a backup folder into the library");
    AddFolder(restore, options, "the backup folder (required)");
    AddSlots(restore, options);
    restore->add_flag("--force", options->force, "overwrite slots that hold a template");
    CLI::App* checkup = app.add_subcommand(
        "checkup", "an incoming check of the module, written as report.json and report.html");
    AddSlot(checkup, options, "a scratch slot that holds no template (required)");
    AddLibrary(checkup, options);
    checkup->add_option("--report", options->report, "the report folder (required)")
        ->type_name("DIR");
    checkup
        ->add_option("--limits", options->limits,
                     "hold the steps to the limits of this file (JSON; default: the built-in "
                     "limits)")
        ->type_name("FILE");
    app.add_subcommand("ports", "list the serial ports of this computer (no module needed)");
    app.add_subcommand("tap",
                       "stand between a host program and the module: forward every byte both "
                       "ways and print each frame (Linux)")
        ->add_option("--link", options->link,
                     "the host program's end: a pseudo-terminal made for it at this path "
                     "(free, or a dangling link), or a serial device that exists (required)")
        ->type_name("PATH");
}

// Which option a parser complaint is about: the text before its first colon.
std::string NameIn(const std::string& complaint) {
    size_t colon = complaint.find(':');
    return colon == std::string::npos ? std::string() : complaint.substr(0, colon);
}

// The parser's complaint said in the program's words.
std::string Explain(CLI::App& app, const CLI::ParseError& e) {
    std::string kind = e.get_name();
    std::string what = e.what();
    std::vector<std::string> extras = app.remaining();
    std::string action =
        app.get_subcommands().empty() ? std::string() : app.get_subcommands().front()->get_name();
    std::string help =
        action.empty() ? " (see quorvel-cli --help)" : " (see quorvel-cli " + action + " --help)";
    if (action.empty() && !extras.empty() && extras.front().rfind("-", 0) != 0)
        return "unknown action '" + extras.front() + "'; the actions are " + ActionList();
    if (!extras.empty()) {
        std::string where = action.empty() ? "quorvel-cli" : action;
        return "'" + extras.front() + "' is not an option of " + where + help;
    }
    if (kind == "RequiredError" && action.empty())
        return "no action given; the actions are " + ActionList();
    if (kind == "ArgumentMismatch") {
        std::string name = NameIn(what);
        if (what.find("At Most") != std::string::npos)
            return name + " is given more than once; give it once" + help;
        return name + " needs a value" + help;
    }
    return "the command line cannot be read; check the option names and their values" + help;
}

}  // namespace

const std::vector<std::string>& CliActionNames() {
    static const std::vector<std::string> names = {
        "handshake",      "enroll",   "verify",          "identify",         "delete",  "erase",
        "clear-password", "set-baud", "enroll-template", "capture-template", "compare", "image",
        "list",           "backup",   "restore",         "checkup",          "ports",   "tap",
    };
    return names;
}

ParseOutcome ParseCliOptions(int argc, const char* const* argv, std::ostream& out,
                             CliOptions* options, std::string* error) {
    CLI::App app(
        "quorvel-cli: the fingerprint module's test console for scripts. Each run opens "
        "the port, logs in, performs one action and closes.",
        "quorvel-cli");
    app.add_option("--port", options->port,
                   "the serial port: a number 1..255 (COM1..COM255 on Windows, the N-th serial "
                   "device on Linux) or a device path (Linux)")
        ->type_name("N|PATH");
    app.add_option("--baud", options->baud,
                   "the port's baud rate (default 57600), or auto: the rate the module answers at")
        ->type_name("RATE|auto");
    app.add_option("--password", options->password,
                   "log in with this password only: 8 hex digits or 4 characters (default: "
                   "the three candidates)")
        ->type_name("HEX8|TEXT4");
    app.add_flag("--simulate", options->simulate,
                 "talk to a simulated module on a pseudo-terminal of the program's own (Linux)");
    app.add_option("--finger", options->finger,
                   "with --simulate: the finger placed and lifted automatically, 1 and up "
                   "(default 1), or 0 for none")
        ->type_name("N");
    app.add_flag("--json", options->json, "print one JSON result object for scripts");
    app.add_flag("--trace", options->trace,
                 "print every frame sent and received, decoded, with timestamps, to standard "
                 "error");
    app.add_flag("--quiet", options->quiet, "leave out the operator prompts");
    app.add_option("--pcap", options->pcap,
                   "also record every frame on the line, and every run of bytes that is not a "
                   "frame, in a new capture file (pcapng) for Wireshark")
        ->type_name("FILE");
    app.set_version_flag("--version", std::string("quorvel-cli ") + QuorvelVersionText(),
                         "print the version and exit");
    app.get_formatter()->label("SUBCOMMAND", "ACTION");
    app.require_subcommand(1);
    // The connection options may also follow the action.
    app.fallthrough();
    DefineActions(app, options);
    for (CLI::App* action : app.get_subcommands({}))
        action->group("Actions");
    // The codes with the outcome words of the JSON result, so that the two always agree.
    std::string exitStatus = "Exit status:";
    for (int code : CLI_EXIT_CODES)
        exitStatus += std::string(code == CLI_EXIT_OK ? " " : ", ") + std::to_string(code) + " " +
                      ExitOutcomeName(code);
    app.footer(exitStatus + ".");

    // CLI11 reports with exceptions; they end here, as a message or as help.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e, out, out);
        return PARSE_HELP;
    } catch (const CLI::CallForAllHelp& e) {
        app.exit(e, out, out);
        return PARSE_HELP;
    } catch (const CLI::CallForVersion& e) {
        app.exit(e, out, out);
        return PARSE_HELP;
    } catch (const CLI::ParseError& e) {
        if (!app.get_subcommands().empty())
            options->action = app.get_subcommands().front()->get_name();
        *error = Explain(app, e);
        return PARSE_FAILED;
    }
    CLI::App* action = app.get_subcommands().front();
    options->action = action->get_name();
    auto given = [action](const char* name) {
        CLI::Option* option = action->get_option_no_throw(name);
        return option && option->count() > 0;
    };
    options->slotGiven = given("--slot");
    options->outGiven = given("--out");
    options->rawGiven = given("--raw");
    options->reportGiven = given("--report");
    options->limitsGiven = given("--limits");
    options->linkGiven = given("--link");
    CLI::Option* pcap = app.get_option_no_throw("--pcap");
    options->pcapGiven = pcap && pcap->count() > 0;
    return PARSE_RUN;
}
