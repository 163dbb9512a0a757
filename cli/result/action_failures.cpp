/*
 * Fills an ActionResult for actions that failed or were scored. FailCommand maps a command status
 * to an exit code and a message. FailFlow reads the last command exchange to decide which failure
 * a flow met. ReportScore and NoMatchByRefusal report a match outcome.
 */
#include "cli/result/action_failures.h"

#include <cstdio>

#include "cli/result/exit_codes.h"
#include "capture/command_names.h"
#include "cli/trace/frame_watch.h"
#include "cli/trace/line_monitor.h"
#include "commands/module_commands.h"
#include "operations/operation_flows.h"

void FailCommand(int commandCode, CommandStatus status, ActionResult* result) {
    result->exitCode = ExitForStatus(status);
    // Only a positive status is the module's confirmation code; statuses from the host leave -1.
    result->confirmationCode = status > 0 ? status : -1;
    result->message = DescribeFailure(commandCode, status);
}

void NoMatchByRefusal(int commandCode, int confirmationCode, ActionResult* result) {
    char text[120];
    // Masked to the low byte so the code prints as two hex digits.
    std::snprintf(text, sizeof text,
                  "no match: the module answered %s with confirmation code 0x%02X",
                  CommandName(commandCode).c_str(), confirmationCode & 0xFF);
    result->exitCode = CLI_EXIT_NO_MATCH;
    result->match = 0;
    result->confirmationCode = confirmationCode;
    result->message = text;
}

void ReportScore(int score, int threshold, ActionResult* result) {
    result->score = score;
    result->threshold = threshold;
    // A score equal to the threshold matches: 50 against a threshold of 50 is a match.
    result->match = score >= threshold ? 1 : 0;
    result->exitCode = result->match ? CLI_EXIT_OK : CLI_EXIT_NO_MATCH;
    result->message = "score " + std::to_string(score) + ": " +
                      (result->match ? "match" : "no match") + " (threshold " +
                      std::to_string(threshold) + ")";
}

void FailFlow(OperationEvent finalEvent, ActionResult* result) {
    CommandExchange last = LastCommandExchange();
    // The checks go in order: nothing sent, no answer, no acknowledgement, and only then the
    // module's own answer. So a finger time-out is reported only when the last exchange was
    // acknowledged. A negative commandCode means no command went out, and it is reported as a
    // failed send of CaptureImage.
    if (last.commandCode < 0) {
        FailCommand(CommandCode::CaptureImage, SendFailed, result);
        return;
    }
    if (!last.answered) {
        FailCommand(last.commandCode, NoReply, result);
        return;
    }
    if (last.replyPacketId != PacketId::Ack) {
        FailCommand(last.commandCode, NotAck, result);
        return;
    }
    if (finalEvent.code == EVT_FINGER_TIMEOUT) {
        result->exitCode = CLI_EXIT_FINGER_TIMEOUT;
        // The last capture found a finger: it was the lift that never came.
        result->message = last.confirmationCode == 0
                              ? "finger time-out: the finger was not lifted within 19 captures"
                              : "finger time-out: no finger came within 19 captures; place it "
                                "when asked";
        return;
    }
    // A nonzero code from the module is its refusal of the last command.
    if (last.confirmationCode != 0) {
        FailCommand(last.commandCode, last.confirmationCode, result);
        return;
    }
    // Acknowledged, yet the step failed: the data that should have followed broke off.
    result->exitCode = CLI_EXIT_NO_REPLY;
    result->message = LostReplyText(last.commandCode);
}
