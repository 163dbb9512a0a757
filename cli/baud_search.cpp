/*
 * Tries each candidate rate in turn: it opens the module port at that rate, sends one password
 * check, and stops at the first rate that draws an acknowledgement. Rates the port will not open
 * at are listed apart from rates that opened but got no answer. Those two lists decide the
 * failure: if no rate opens the port, it is a port failure; if some open but none answers, it is a
 * no-reply failure.
 */
#include "cli/baud_search.h"

#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "commands/module_commands.h"
#include "link/module_port.h"

namespace {

const unsigned char zeroPassword[PASSWORD_SIZE] = {0, 0, 0, 0};

}  // namespace

const std::vector<int>& CandidateBaudRates() {
    static const std::vector<int> rates = {57600, 115200, 9600,  19200, 28800, 38400,
                                           48000, 67200,  76800, 86400, 96000, 105600};
    return rates;
}

bool FindModuleBaudRate(const SessionSettings& settings, int* baudRate, ActionResult* result) {
    // A session with no password still sends a check, because only an acknowledgement is needed,
    // not acceptance.
    const unsigned char* password = settings.passwordGiven ? settings.password : zeroPassword;
    std::string tried;
    std::string refused;
    for (int rate : CandidateBaudRates()) {
        CloseModulePort();
        // A rate the port cannot be set to is passed over (the POSIX backend takes only the
        // standard ones); a port that opens at none of them is a port failure.
        if (!OpenAnyModulePort(settings.port.number, rate)) {
            refused += (refused.empty() ? "" : ", ") + std::to_string(rate);
            continue;
        }
        CommandStatus status = VerifyPassword(password);
        CloseModulePort();
        // A failed write is not treated as a silent rate, so the search stops at once instead of
        // trying the remaining rates.
        if (status == SendFailed) {
            result->exitCode = CLI_EXIT_PORT_FAILURE;
            result->message = settings.port.name + ": writing to the port failed";
            return false;
        }
        // Any non-negative status counts as an answer at this rate, a refusal included.
        if (status >= 0) {
            *baudRate = rate;
            WriteErr("quorvel-cli: the module answers at " + std::to_string(rate) + " baud\n");
            return true;
        }
        tried += (tried.empty() ? "" : ", ") + std::to_string(rate);
    }
    // This list is empty only when no rate opened the port, so the port failure is explained at
    // the first candidate, 57600.
    if (tried.empty()) {
        result->exitCode = CLI_EXIT_PORT_FAILURE;
        result->message = ExplainPortFailure(settings.port, CandidateBaudRates().front());
        return false;
    }
    result->exitCode = CLI_EXIT_NO_REPLY;
    result->message =
        "no reply from the module on " + settings.port.name + " at any rate (" + tried + ")";
    if (!refused.empty())
        result->message += "; the port does not take " + refused;
    result->message += "; check the cable and the power";
    return false;
}
