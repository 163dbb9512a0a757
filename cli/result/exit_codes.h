#pragma once
// The exit status of quorvel-cli: one code per kind of outcome, so that a script can tell a
// refused command from a silent module or a finger that never came.
#include <string>

#include "commands/command_status.h"

enum CliExit : int {
    CLI_EXIT_OK = 0,
    CLI_EXIT_REFUSED = 1,         // the module answered with a nonzero confirmation code
    CLI_EXIT_USAGE = 2,           // bad command line or input file; nothing was sent
    CLI_EXIT_NO_REPLY = 3,        // the module did not answer, or not with a valid acknowledgement
    CLI_EXIT_PORT_FAILURE = 4,    // the port cannot be opened or configured, or writing failed
    CLI_EXIT_FINGER_TIMEOUT = 5,  // no finger came, or it was never lifted
    CLI_EXIT_NO_MATCH = 6,        // the module's matcher found no match
    CLI_EXIT_HOST_FAILURE = 7,    // an output file cannot be written, or the worker cannot start
    CLI_EXIT_CANCELLED = 8,       // the operator answered no to a question; nothing was sent
    CLI_EXIT_OUT_OF_LIMITS = 9,   // the module answered, but a figure it showed missed its limit
    CLI_EXIT_INTERRUPTED = 130,   // Ctrl-C: stopped at a frame boundary, the port closed
};

// Every exit code, in order.
extern const int CLI_EXIT_CODES[11];

// The outcome word that goes with each code, as in the JSON result: "ok", "refused", ...
const char* ExitOutcomeName(int exitCode);

// The exit code for a failed command's status: refused, no reply, port failure or bad usage.
int ExitForStatus(CommandStatus status);

// Says why a command failed: "the module refused DeleteTemplates with confirmation code 0x0A",
// "no reply from the module to VerifyPassword within 1 s", "the module's reply to ... failed
// verification", ... (how a reply was lost comes from the line monitor).
std::string DescribeFailure(int commandCode, CommandStatus status);
