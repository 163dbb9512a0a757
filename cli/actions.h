#pragma once
// The actions of quorvel-cli: the dialog's, with the same module commands and flows, and those of
// the library, the checkup and the port list. Each but ports runs on a port that is open and
// logged in; each fills the run's result. The action table names them, one per row.
#include <string>

#include "cli/checkup/checkup_limits.h"
#include "cli/result/action_failures.h"
#include "cli/result/action_result.h"
#include "cli/library/library_actions.h"
#include "commands/bulk_transfers.h"
#include "operations/operation_events.h"

void RunHandshake(ActionResult* result);
void RunDelete(int slot, ActionResult* result);
void RunErase(ActionResult* result);
void RunClearPassword(ActionResult* result);
void RunSetBaud(int baudCode, ActionResult* result);

void RunEnroll(int slot, ActionResult* result);
void RunVerify(int slot, int threshold, ActionResult* result);
// Searches the whole library: librarySize pages (--library), or as many as its end shows.
void RunIdentify(int librarySize, ActionResult* result);
void RunEnrollTemplate(const std::string& outPath, ActionResult* result);
void RunCaptureTemplate(const std::string& outPath, ActionResult* result);

void RunCompare(const TemplateStore& first, const TemplateStore& second, int threshold,
                ActionResult* result);
void RunImage(const std::string& pngPath, const std::string& rawPath, ActionResult* result);
// Waits for a finger and reads its whole image into RawImage. false with the failure in result.
bool CaptureWholeImage(ActionResult* result);
// The serial ports of this computer; needs no module.
void RunPorts(ActionResult* result);
// The checkup, its steps held to limits.
void RunCheckup(int scratchSlot, int librarySize, const std::string& reportFolder,
                const CheckupLimits& limits, ActionResult* result);
