/*
 * Compares two templates on the module: they are written into feature buffers 1 and 2, the module
 * matches them, and the score is reported against the threshold.
 */
#include "cli/actions.h"
#include "cli/result/exit_codes.h"
#include "commands/module_commands.h"

// As the dialog's host compare: both templates into buffers 1 and 2, then the module's match.
void RunCompare(const TemplateStore& first, const TemplateStore& second, int threshold,
                ActionResult* result) {
    // The second write runs only if the first succeeded, and a failure of either is reported under
    // WriteFeatures.
    CommandStatus status = WriteFeatures(1, first.bytes, first.length);
    if (status == 0)
        status = WriteFeatures(2, second.bytes, second.length);
    if (status != 0) {
        FailCommand(CommandCode::WriteFeatures, status, result);
        return;
    }
    int score = 0;
    status = MatchFeatures(&score);
    // A positive status goes to NoMatchByRefusal; only a negative one reaches FailCommand below.
    if (status > 0) {
        NoMatchByRefusal(CommandCode::MatchFeatures, status, result);
        return;
    }
    if (status != 0) {
        FailCommand(CommandCode::MatchFeatures, status, result);
        return;
    }
    ReportScore(score, threshold, result);
}
