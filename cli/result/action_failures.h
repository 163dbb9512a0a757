#pragma once
// How an action that failed fills its result: a refused or lost command, a flow that ended without
// success, a score against the threshold.
#include "cli/result/action_result.h"
#include "commands/command_status.h"
#include "operations/operation_events.h"

// A command that failed with status: the exit code, the confirmation code and the message.
void FailCommand(int commandCode, CommandStatus status, ActionResult* result);
// A flow that ended without success, told apart by the last command and the module's answer.
void FailFlow(OperationEvent finalEvent, ActionResult* result);
// A score against the threshold: match (exit 0) or no match (exit 6).
void ReportScore(int score, int threshold, ActionResult* result);
// The module's matcher (MatchFeatures, SearchTemplates) refused: no match, with its code.
void NoMatchByRefusal(int commandCode, int confirmationCode, ActionResult* result);
