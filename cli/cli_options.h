#pragma once
// The command line of quorvel-cli: the connection options, one action and its own options. The
// grammar and the help texts are CLI11's, the actions and their options those of the action
// table; the values are kept as text and read by RunCli, so that each bad value gets a message
// that names the problem and the fix. The parser's own wording never reaches the user: its
// complaints are said again in the program's words.
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct CliOptions {
    std::string action;
    std::string port;            // empty: not given
    std::string baud = "57600";  // or "auto"
    std::string password;        // empty: the three candidates
    bool simulate = false;
    std::string finger;  // empty: not given
    bool json = false;
    bool trace = false;
    bool quiet = false;  // no operator prompts
    std::string pcap;    // a capture file to record the line in
    bool pcapGiven = false;
    // The action's own options that were given, by their names in the action table ("--slot",
    // "rate"); a flag's value is empty.
    std::map<std::string, std::string> values;
    std::vector<std::string> arguments;  // the action's list of arguments: files, a folder

    bool Given(const std::string& name) const { return values.count(name) > 0; }
    // The value of an option, or absent when it was not given.
    std::string Value(const std::string& name, const std::string& absent = "") const {
        auto found = values.find(name);
        return found == values.end() ? absent : found->second;
    }
};

enum ParseOutcome { PARSE_RUN, PARSE_HELP, PARSE_FAILED };

// Reads argv. PARSE_HELP when help was printed to out; PARSE_FAILED with a message in error (and
// options->action set when the action could be told).
ParseOutcome ParseCliOptions(int argc, const char* const* argv, std::ostream& out,
                             CliOptions* options, std::string* error);
