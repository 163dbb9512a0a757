/*
 * Maps outcomes to the process's exit codes and says them in words. ExitForStatus turns a command
 * status into an exit code, DescribeFailure turns it into a message, ExitOutcomeName names an exit
 * code, and CLI_EXIT_CODES lists all eleven codes.
 */
#include "cli/result/exit_codes.h"

#include <cstdio>

#include "capture/command_names.h"
#include "cli/trace/line_monitor.h"

// Holds each of the eleven codes once, in the same order as ExitOutcomeName's cases.
const int CLI_EXIT_CODES[11] = {
    CLI_EXIT_OK,           CLI_EXIT_REFUSED,        CLI_EXIT_USAGE,       CLI_EXIT_NO_REPLY,
    CLI_EXIT_PORT_FAILURE, CLI_EXIT_FINGER_TIMEOUT, CLI_EXIT_NO_MATCH,    CLI_EXIT_HOST_FAILURE,
    CLI_EXIT_CANCELLED,    CLI_EXIT_OUT_OF_LIMITS,  CLI_EXIT_INTERRUPTED,
};

const char* ExitOutcomeName(int exitCode) {
    switch (exitCode) {
        case CLI_EXIT_OK:
            return "ok";
        case CLI_EXIT_REFUSED:
            return "refused";
        case CLI_EXIT_USAGE:
            return "bad usage";
        case CLI_EXIT_NO_REPLY:
            return "no reply";
        case CLI_EXIT_PORT_FAILURE:
            return "port failure";
        case CLI_EXIT_FINGER_TIMEOUT:
            return "finger time-out";
        case CLI_EXIT_NO_MATCH:
            return "no match";
        case CLI_EXIT_HOST_FAILURE:
            return "host failure";
        case CLI_EXIT_CANCELLED:
            return "cancelled";
        case CLI_EXIT_OUT_OF_LIMITS:
            return "out of limits";
        case CLI_EXIT_INTERRUPTED:
            return "interrupted";
    }
    // Any code outside the eleven ends here.
    return "unknown";
}

int ExitForStatus(CommandStatus status) {
    // Zero is success; positive statuses are the module's confirmation codes, so every one of them
    // counts as refused.
    if (status == 0)
        return CLI_EXIT_OK;
    if (status > 0)
        return CLI_EXIT_REFUSED;
    // Of the negative statuses only SendFailed and BadArgument get their own codes; NotAck and
    // every other one counts as no reply.
    switch (status) {
        case SendFailed:
            return CLI_EXIT_PORT_FAILURE;
        case BadArgument:
            return CLI_EXIT_USAGE;
        default:
            return CLI_EXIT_NO_REPLY;
    }
}

std::string DescribeFailure(int commandCode, CommandStatus status) {
    std::string name = CommandName(commandCode);
    char text[160];
    // A positive status is masked to a byte: status 9 prints 0x09.
    if (status > 0) {
        std::snprintf(text, sizeof text, "the module refused %s with confirmation code 0x%02X",
                      name.c_str(), status & 0xFF);
        return text;
    }
    switch (status) {
        case SendFailed:
            return name + " could not be sent: the port failed";
        case NotAck:
            return "the module answered " + name + " with a frame that is not an acknowledgement";
        case BadArgument:
            return name + " was refused on the host: an argument is out of range";
        default:
            // A time-out, a frame that failed verification, or data that broke off.
            return LostReplyText(commandCode);
    }
}
