/*
 * Each of these actions sends one module command: delete a slot, empty the library, clear the
 * password or set the baud code. RunHandshake sends none and only names the password candidate
 * that logged in. The command actions set the message on success and hand a nonzero status to
 * FailCommand with their command code.
 */
#include "cli/actions.h"
#include "cli/result/exit_codes.h"
#include "cli/module_session.h"
#include "commands/module_commands.h"

namespace {

// The four zero bytes RunClearPassword sends as the module's new password.
const unsigned char clearedPassword[PASSWORD_SIZE] = {0x00, 0x00, 0x00, 0x00};

}  // namespace

void RunHandshake(ActionResult* result) {
    result->message = std::string("logged in with ") + CandidateName(result->passwordCandidate);
}

void RunDelete(int slot, ActionResult* result) {
    // Set before the command, so a failed delete still reports its slot.
    result->slot = slot;
    CommandStatus status = DeleteTemplates(slot);
    if (status != 0) {
        FailCommand(CommandCode::DeleteTemplates, status, result);
        return;
    }
    result->message = "deleted slot " + std::to_string(slot);
}

void RunErase(ActionResult* result) {
    CommandStatus status = EmptyTemplates();
    if (status != 0) {
        FailCommand(CommandCode::EmptyTemplates, status, result);
        return;
    }
    result->message = "erased the module's library";
}

void RunClearPassword(ActionResult* result) {
    CommandStatus status = SetPassword(clearedPassword);
    if (status != 0) {
        FailCommand(CommandCode::SetPassword, status, result);
        return;
    }
    result->message = "the module's password is all zero now";
}

void RunSetBaud(int baudCode, ActionResult* result) {
    CommandStatus status = SetSystemParameter(baudCode);
    if (status != 0) {
        FailCommand(CommandCode::SetSystemParameter, status, result);
        return;
    }
    // Any code other than BAUD_CODE_115200 is reported as 57600.
    std::string rate = baudCode == BAUD_CODE_115200 ? "115200" : "57600";
    // The port stays at its own rate, as in the dialog.
    result->message = "the module's baud rate is set to " + rate + "; talk to it with --baud " +
                      rate + " once it uses the new rate";
}
