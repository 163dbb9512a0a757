#pragma once
// The actions of quorvel-cli: the dialog's, with the same module commands and flows, and those of
// the library, the checkup and the port list. Each but ports runs on a port that is open and
// logged in; each fills the run's result.
#include "cli/action_result.h"
#include "cli/cli_request.h"
#include "operations/operation_events.h"

// Runs request.action.
void RunAction(const CliRequest& request, ActionResult* result);

void RunHandshake(ActionResult* result);
void RunDelete(int slot, ActionResult* result);
void RunErase(ActionResult* result);
void RunClearPassword(ActionResult* result);
void RunSetBaud(int baudCode, ActionResult* result);

void RunEnroll(int slot, ActionResult* result);
void RunVerify(int slot, int threshold, ActionResult* result);
void RunIdentify(ActionResult* result);
void RunEnrollTemplate(const std::string& outPath, ActionResult* result);
void RunCaptureTemplate(const std::string& outPath, ActionResult* result);

void RunCompare(const TemplateStore& first, const TemplateStore& second, int threshold,
                ActionResult* result);
void RunImage(const std::string& pngPath, const std::string& rawPath, ActionResult* result);
// Waits for a finger and reads its whole image into RawImage. false with the failure in result.
bool CaptureWholeImage(ActionResult* result);
// The serial ports of this computer; needs no module.
void RunPorts(ActionResult* result);
void RunCheckup(int scratchSlot, const std::string& reportFolder, ActionResult* result);

// The library: the occupied slots, a backup into a folder, a restore from one.
void RunList(const SlotRange& asked, ActionResult* result);
void RunBackup(const CliRequest& request, ActionResult* result);
void RunRestore(const CliRequest& request, ActionResult* result);

// A command that failed with status: the exit code, the confirmation code and the message.
void FailCommand(int commandCode, CommandStatus status, ActionResult* result);
// A flow that ended without success, told apart by the last command and the module's answer.
void FailFlow(OperationEvent finalEvent, ActionResult* result);
// A score against the threshold: match (exit 0) or no match (exit 6).
void ReportScore(int score, int threshold, ActionResult* result);
// The module's matcher (MatchFeatures, SearchTemplates) refused: no match, with its code.
void NoMatchByRefusal(int commandCode, int confirmationCode, ActionResult* result);
