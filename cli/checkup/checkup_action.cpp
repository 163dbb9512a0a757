#include <functional>

#include "cli/actions.h"
#include "cli/checkup/checkup_report.h"
#include "cli/checkup/image_quality.h"
#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/files/image_files.h"
#include "cli/library/library_scan.h"
#include "cli/module_session.h"
#include "cli/output/utc_time.h"
#include "commands/module_commands.h"
#include "link/tick_counter.h"

namespace {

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
void IdentifyScratch(int slot, int librarySize, ActionResult* outcome) {
    RunIdentify(librarySize, outcome);
    if (outcome->exitCode == 0 && outcome->slot != slot)
        outcome->message += " (this finger is enrolled there too; the scratch slot " +
                            std::to_string(slot) + " was not the first match)";
}

bool WriteReport(const std::string& folder, const CheckupReport& report, ActionResult* result) {
    std::string error;
    if (ReplaceTextFile(InFolder(folder, CHECKUP_JSON_FILE), CheckupJson(report), &error) &&
        ReplaceTextFile(InFolder(folder, CHECKUP_HTML_FILE), CheckupHtml(report), &error))
        return true;
    result->exitCode = CLI_EXIT_HOST_FAILURE;
    result->message = error;
    return false;
}

// The scratch slot must be known empty: the checkup never overwrites an enrolled finger, and a
// refusal is never taken for an empty slot. false with the result filled.
bool ScratchSlotIsEmpty(int slot, int* librarySize, ActionResult* result) {
    LibraryAnswers answers;
    bool found = *librarySize < 0;
    if (!(found ? FindLibraryEnd(&answers, result) : LearnEndCode(&answers, result)))
        return false;
    if (found)
        *librarySize = answers.size;
    // With --library, the pages past the size given count as past the end.
    answers.size = *librarySize;
    std::vector<SlotReading> readings(1);
    std::vector<int> late;
    if (!ReadSlotState(slot, &answers, &readings[0], result) ||
        !SettleSlots(&readings, &answers, &late, result))
        return false;
    const SlotReading& reading = readings[0];
    std::string name = "slot " + std::to_string(slot);
    if (reading.state == SLOT_EMPTY)
        return true;
    if (reading.state == SLOT_OCCUPIED) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = name + " holds a template; give --slot a slot that is empty (see list)";
    } else if (reading.state == SLOT_PAST_END) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = name + " lies past the library's end (" + std::to_string(*librarySize) +
                          " pages" +
                          (found ? ", the module answers " + CodeText(answers.endCode) +
                                       " from page " + std::to_string(*librarySize) + " on"
                                 : std::string(", as --library gives")) +
                          "); give --slot a slot inside it";
    } else {
        result->exitCode = CLI_EXIT_REFUSED;
        result->message = UnreadableText({reading}, answers.emptyCode) +
                          "; the checkup needs a slot known to be "
                          "empty";
    }
    result->refusedToAct = true;
    return false;
}

}  // namespace

void RunCheckup(int slot, int librarySize, const std::string& folder, ActionResult* result) {
    result->folder = folder;
    result->slot = slot;
    if (!ScratchSlotIsEmpty(slot, &librarySize, result))
        return;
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
    RunStep("identify", &report, &failure,
            [&](ActionResult* r) { IdentifyScratch(slot, librarySize, r); });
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
    result->file = InFolder(folder, CHECKUP_HTML_FILE);
    result->message = report.passed
                          ? "checkup passed: every step; report in " + folder
                          : "checkup failed at " + failure.message + "; report in " + folder;
}
