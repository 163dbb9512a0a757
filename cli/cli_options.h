#pragma once
// The command line of quorvel-cli: the connection options, one action and its own options. The
// grammar and the help texts are CLI11's; the values are kept as text and read by RunCli, so that
// each bad value gets a message that names the problem and the fix. The parser's own wording never
// reaches the user: its complaints are said again in the program's words.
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
    std::string slot;  // enroll, verify, delete, checkup
    bool slotGiven = false;
    bool yes = false;       // erase
    std::string baudValue;  // set-baud
    std::string out;        // enroll-template, capture-template, image
    bool outGiven = false;  // --out "" is given, and refused
    std::string raw;        // image
    bool rawGiven = false;
    std::string threshold = "80";    // verify, compare
    std::vector<std::string> files;  // compare; backup and restore: the folder
    std::string slots;               // list, backup, restore: FROM-TO
    bool force = false;              // backup, restore
    bool resume = false;             // backup
    std::string library;             // identify, checkup: the library's pages
    std::string report;              // checkup: the report folder
    bool reportGiven = false;
    std::string limits;  // checkup: the limits file
    bool limitsGiven = false;
    std::string link;  // tap: the host's end
    bool linkGiven = false;
};

enum ParseOutcome { PARSE_RUN, PARSE_HELP, PARSE_FAILED };

// Reads argv. PARSE_HELP when help was printed to out; PARSE_FAILED with a message in error (and
// options->action set when the action could be told).
ParseOutcome ParseCliOptions(int argc, const char* const* argv, std::ostream& out,
                             CliOptions* options, std::string* error);

// The actions, in the order the help lists them.
const std::vector<std::string>& CliActionNames();
