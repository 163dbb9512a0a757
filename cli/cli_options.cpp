/*
 * Builds a CLI11 parser from the connection options and the action table, runs it on argv and
 * leaves the result as text in CliOptions. DefineActions binds every action's options into
 * BoundValues, because the chosen action is known only after parsing; KeepGivenValues then copies
 * into options->values only the options that were actually given. Every parse exception is caught
 * in ParseCliOptions and either printed as help or version, or turned by Explain into a message in
 * the program's words.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include "cli/action_table.h"
#include "cli/result/exit_codes.h"
#include "quorvel_version.h"

namespace {

// The action names in table order, comma separated, for the messages that list them.
std::string ActionList() {
    std::string list;
    for (const CliAction& action : CliActions()) {
        if (!list.empty())
            list += ", ";
        list += action.name;
    }
    return list;
}

// Where the parser puts the action's own values until the run's action is known.
struct BoundValues {
    // CLI11 binds to these entries by reference, and std::map keeps each element's address as
    // others are added, so the bindings stay valid while DefineActions fills the maps.
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
};

// Each action of the table, with its own options and arguments.
void DefineActions(CLI::App& app, CliOptions* options, BoundValues* bound) {
    for (const CliAction& row : CliActions()) {
        // Every action becomes a subcommand listed in the help's Actions group.
        CLI::App* action = app.add_subcommand(row.name, row.summary)->group("Actions");
        for (const ActionOption& option : row.options) {
            switch (option.kind) {
                case OPTION_FLAG:
                    action->add_flag(option.name, bound->flags[option.name], option.help);
                    break;
                case OPTION_VALUE:
                case ARGUMENT_ONE:
                    // An option and a single argument are both bound to the text slot of their
                    // name; CLI11 treats a name without dashes as positional.
                    action->add_option(option.name, bound->values[option.name], option.help)
                        ->type_name(option.typeName);
                    break;
                case ARGUMENT_LIST:
                    // A list goes straight into options->arguments and takes any number of values,
                    // none included.
                    action->add_option(option.name, options->arguments, option.help)
                        ->type_name(option.typeName)
                        ->expected(0, -1);
                    break;
            }
        }
    }
}

// The options of the run's action that were given, with their values.
void KeepGivenValues(CLI::App* action, const CliAction& row, const BoundValues& bound,
                     CliOptions* options) {
    for (const ActionOption& option : row.options) {
        if (option.kind == OPTION_FLAG) {
            // at() cannot miss here: DefineActions made an entry for every option of every action.
            if (bound.flags.at(option.name))
                options->values[option.name] = "";
        } else if (option.kind != ARGUMENT_LIST) {
            // count() tells a given option from one left at its empty default, so an option given
            // as empty text is still kept.
            CLI::Option* given = action->get_option_no_throw(option.name);
            if (given && given->count() > 0)
                options->values[option.name] = bound.values.at(option.name);
        }
    }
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
    // The checks run from most to least specific. With no action chosen, a leftover word that does
    // not start with a dash is taken as a mistyped action: quorvel-cli fly gives unknown action
    // 'fly'.
    if (action.empty() && !extras.empty() && extras.front().rfind("-", 0) != 0)
        return "unknown action '" + extras.front() + "'; the actions are " + ActionList();
    // Any other leftover, such as an unknown --colour, is an option that the action, or the top
    // level when there is none, does not know.
    if (!extras.empty()) {
        std::string where = action.empty() ? "quorvel-cli" : action;
        return "'" + extras.front() + "' is not an option of " + where + help;
    }
    // With no action and no leftovers, the missing requirement is the action itself.
    if (kind == "RequiredError" && action.empty())
        return "no action given; the actions are " + ActionList();
    if (kind == "ArgumentMismatch") {
        std::string name = NameIn(what);
        // The mismatch message contains At Most when an option was repeated; otherwise the option
        // lacked its value.
        if (what.find("At Most") != std::string::npos)
            return name + " is given more than once; give it once" + help;
        return name + " needs a value" + help;
    }
    return "the command line cannot be read; check the option names and their values" + help;
}

}  // namespace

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
    // Exactly one action per run.
    app.require_subcommand(1);
    // The connection options may also follow the action.
    app.fallthrough();
    BoundValues bound;
    DefineActions(app, options, &bound);
    // The codes with the outcome words of the JSON result, so that the two always agree.
    std::string exitStatus = "Exit status:";
    // Built from CLI_EXIT_CODES and ExitOutcomeName on each run, so the help lists the same pairs
    // that the results use.
    for (int code : CLI_EXIT_CODES)
        exitStatus += std::string(code == CLI_EXIT_OK ? " " : ", ") + std::to_string(code) + " " +
                      ExitOutcomeName(code);
    app.footer(exitStatus + ".");

    // CLI11 reports with exceptions; they end here, as a message or as help.
    try {
        // CLI11's help and version signals derive from ParseError, so their handlers must come
        // before the ParseError one, or they would be reported as failures.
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
        // The action is recorded when a subcommand was reached, even though parsing failed.
        if (!app.get_subcommands().empty())
            options->action = app.get_subcommands().front()->get_name();
        *error = Explain(app, e);
        return PARSE_FAILED;
    }
    CLI::App* action = app.get_subcommands().front();
    options->action = action->get_name();
    // The row exists: the name came from a subcommand made from the same table.
    KeepGivenValues(action, *FindCliAction(options->action), bound, options);
    CLI::Option* pcap = app.get_option_no_throw("--pcap");
    // pcapGiven records --pcap even when its name is empty, which options->pcap alone cannot tell
    // apart from absence.
    options->pcapGiven = pcap && pcap->count() > 0;
    return PARSE_RUN;
}
