#include <functional>

#include "cli/actions.h"
#include "cli/checkup/checkup_report.h"
#include "cli/checkup/image_quality.h"
#include "cli/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/files/image_files.h"
#include "cli/utc_time.h"
#include "commands/module_commands.h"
#include "link/tick_counter.h"

namespace {

enum { LOAD_TEMPLATE_CODE = 0x07 };

// Runs one step, timed; a step after a failed one is skipped. Returns the step's result.
ActionResult RunStep(const char* name, CheckupReport* report, ActionResult* firstFailure,
                     const std::function<void(ActionResult*)>& step) {
    ActionResult outcome;
    if (firstFailure->exitCode != 0) {
        report->steps.push_back({name, "skipped", 0, "not run: an earlier step failed"});
        outcome.exitCode = firstFailure->exitCode;
        return outcome;
    }
    uint32_t start = PlatformTickCount();
    step(&outcome);
    long ms = static_cast<long>(ElapsedMs(start, PlatformTickCount()));
    report->steps.push_back({name, outcome.exitCode == 0 ? "pass" : "fail", ms, outcome.message});
    if (outcome.exitCode != 0) {
        *firstFailure = outcome;
        firstFailure->message = std::string(name) + ": " + outcome.message;
    }
    return outcome;
}

void TakeImage(CheckupReport* report, ActionResult* outcome) {
    if (!CaptureWholeImage(outcome))
        return;
    report->hasImage = true;
    report->quality = MeasureImageQuality(RawImage);
    EncodeImagePng(&report->png);
    outcome->message = "256 x 288, whole";
}

// Identify passes on a match. The library may hold the same finger at a lower slot, and the
// module answers with the first it finds: that is a sound answer, so it is said, not failed.
void IdentifyScratch(int slot, ActionResult* outcome) {
    RunIdentify(outcome);
    if (outcome->exitCode == 0 && outcome->slot != slot)
        outcome->message += " (this finger is enrolled there too; the scratch slot " +
                            std::to_string(slot) + " was not the first match)";
}

bool WriteReport(const std::string& folder, const CheckupReport& report, ActionResult* result) {
    std::string error;
    if (ReplaceTextFile(InFolder(folder, "report.json"), CheckupJson(report), &error) &&
        ReplaceTextFile(InFolder(folder, "report.html"), CheckupHtml(report), &error))
        return true;
    result->exitCode = CLI_EXIT_HOST_FAILURE;
    result->message = error;
    return false;
}

}  // namespace

void RunCheckup(int slot, const std::string& folder, ActionResult* result) {
    result->folder = folder;
    result->slot = slot;
    // The scratch slot must be empty: the checkup never overwrites an enrolled finger.
    CommandStatus held = LoadTemplateInto(1, slot);
    if (held < 0) {
        FailCommand(LOAD_TEMPLATE_CODE, held, result);
        return;
    }
    if (held == 0) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = "slot " + std::to_string(slot) +
                          " holds a template; give --slot a slot that is empty (see list)";
        return;
    }
    CheckupReport report;
    report.created = UtcTimestamp();
    report.port = result->port;
    report.baudRate = result->baudRate;
    report.login = CandidateName(result->passwordCandidate);
    report.scratchSlot = slot;
    report.steps.push_back(
        {"handshake", "pass", result->loginMs,
         "logged in with " + report.login + " at " + std::to_string(result->baudRate) + " baud"});
    ActionResult failure;
    RunStep("image", &report, &failure, [&](ActionResult* r) { TakeImage(&report, r); });
    RunStep("enroll", &report, &failure, [&](ActionResult* r) { RunEnroll(slot, r); });
    RunStep("verify", &report, &failure,
            [&](ActionResult* r) { RunVerify(slot, MATCH_SCORE_THRESHOLD, r); });
    RunStep("identify", &report, &failure, [&](ActionResult* r) { IdentifyScratch(slot, r); });
    // The scratch slot is emptied again whenever the enroll stored something.
    bool enrolled = report.steps.size() > 2 && report.steps[2].outcome == "pass";
    ActionResult deleted;
    uint32_t start = PlatformTickCount();
    if (enrolled)
        RunDelete(slot, &deleted);
    report.steps.push_back({"delete",
                            !enrolled               ? "skipped"
                            : deleted.exitCode == 0 ? "pass"
                                                    : "fail",
                            static_cast<long>(ElapsedMs(start, PlatformTickCount())),
                            enrolled ? deleted.message : "not run: nothing was enrolled"});
    if (enrolled && deleted.exitCode != 0 && failure.exitCode == 0) {
        failure = deleted;
        failure.message = "delete: " + deleted.message;
    }
    report.passed = failure.exitCode == 0 && enrolled;
    if (!WriteReport(folder, report, result))
        return;
    result->exitCode = failure.exitCode;
    result->file = InFolder(folder, "report.html");
    result->message = report.passed
                          ? "checkup passed: every step; report in " + folder
                          : "checkup failed at " + failure.message + "; report in " + folder;
}
