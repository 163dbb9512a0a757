#include <cstdlib>
#include <functional>

#include "cli/actions.h"
#include "cli/checkup/checkup_limits.h"
#include "cli/checkup/checkup_report.h"
#include "cli/checkup/image_quality.h"
#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/files/image_files.h"
#include "cli/library/library_scan.h"
#include "cli/module_session.h"
#include "cli/output/utc_time.h"
#include "commands/module_commands.h"
#include "link/tick_counter.h"

namespace {

// A figure a step measured, named as its check is.
struct Measure {
    const char* check;
    double value;
};

// The checks of a step, held to their limits: its time, then its figures. The first that misses
// its limit fails the step (and the checkup, with CLI_EXIT_OUT_OF_LIMITS).
void HoldToLimits(const char* step, long ms, const std::vector<Measure>& measures,
                  const CheckupLimits& limits, CheckupReport* report, ActionResult* outcome) {
    std::vector<Measure> all = {{step, static_cast<double>(ms)}};
    all.insert(all.end(), measures.begin(), measures.end());
    for (const Measure& measure : all) {
        const CheckKind* kind = FindCheckKind(measure.check);
        const CheckLimit* limit = FindLimit(limits, measure.check);
        CheckupCheck check{measure.check, measure.value, kind->unit, std::nullopt,
                           std::nullopt,  "pass",        ""};
        if (limit) {
            check.min = limit->min;
            check.max = limit->max;
        }
        if (outcome->exitCode != 0) {
            // The step itself failed: its time is what it took, its figures were not had.
            check.outcome = "fail";
            check.detail = outcome->message;
        } else if (!WithinLimit(limit, measure.value, kind->unit, &check.detail)) {
            check.outcome = "fail";
            outcome->exitCode = CLI_EXIT_OUT_OF_LIMITS;
            outcome->message = std::string(measure.check) + " " + check.detail;
        }
        report->checks.push_back(check);
    }
}

// A station that runs the checkup shows each step as it starts: it asks for a line per step on
// standard error ("step enroll") through the environment, which leaves the command line as it is.
void AnnounceStep(const char* name) {
    static const bool wanted = std::getenv("QUORVEL_STEP_LINES") != nullptr;
    if (wanted)
        WriteErr(std::string("step ") + name + "\n");
}

// The checks of a step that did not run.
void SkipChecks(const std::string& step, CheckupReport* report) {
    for (const CheckKind& kind : CheckKinds()) {
        std::string name = kind.name;
        if (name == step || name.rfind(step + ".", 0) == 0)
            report->checks.push_back(
                {name, std::nullopt, kind.unit, std::nullopt, std::nullopt, "skipped", ""});
    }
}

// Runs one step, timed and held to its limits; a step after a failed one is skipped. Returns the
// step's result.
ActionResult RunStep(const char* name, CheckupReport* report, ActionResult* firstFailure,
                     const CheckupLimits& limits, const std::function<void(ActionResult*)>& step,
                     const std::function<std::vector<Measure>()>& measures = {}) {
    ActionResult outcome;
    if (firstFailure->exitCode != 0) {
        report->steps.push_back({name, "skipped", 0, "not run: an earlier step failed"});
        SkipChecks(name, report);
        outcome.exitCode = firstFailure->exitCode;
        return outcome;
    }
    AnnounceStep(name);
    uint32_t start = PlatformTickCount();
    step(&outcome);
    long ms = static_cast<long>(ElapsedMs(start, PlatformTickCount()));
    HoldToLimits(name, ms, outcome.exitCode == 0 && measures ? measures() : std::vector<Measure>{},
                 limits, report, &outcome);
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

void RunCheckup(int slot, int librarySize, const std::string& folder, const CheckupLimits& limits,
                ActionResult* result) {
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
    report.limitsVersion = limits.version;
    report.limitsHash = limits.sha256;
    ActionResult failure;
    ActionResult login;
    login.message =
        "logged in with " + report.login + " at " + std::to_string(result->baudRate) + " baud";
    HoldToLimits("handshake", result->loginMs, {}, limits, &report, &login);
    report.steps.push_back(
        {"handshake", login.exitCode == 0 ? "pass" : "fail", result->loginMs, login.message});
    if (login.exitCode != 0) {
        failure = login;
        failure.message = "handshake: " + login.message;
    }
    RunStep(
        "image", &report, &failure, limits, [&](ActionResult* r) { TakeImage(&report, r); },
        [&] {
            const ImageQuality& q = report.quality;
            return std::vector<Measure>{{"image.mean_level", q.meanLevel},
                                        {"image.contrast", q.contrast},
                                        {"image.coverage", q.coverage},
                                        {"image.ridge_clarity", q.ridgeClarity}};
        });
    RunStep("enroll", &report, &failure, limits, [&](ActionResult* r) { RunEnroll(slot, r); });
    int score = -1;
    RunStep(
        "verify", &report, &failure, limits,
        [&](ActionResult* r) {
            RunVerify(slot, MATCH_SCORE_THRESHOLD, r);
            score = r->score;
        },
        [&] {
            return std::vector<Measure>{{"verify.score", static_cast<double>(score)}};
        });
    RunStep("identify", &report, &failure, limits,
            [&](ActionResult* r) { IdentifyScratch(slot, librarySize, r); });
    // The scratch slot is emptied again whenever the enroll stored something.
    bool enrolled = report.steps.size() > 2 && report.steps[2].outcome == "pass";
    ActionResult deleted;
    uint32_t start = PlatformTickCount();
    if (enrolled) {
        AnnounceStep("delete");
        RunDelete(slot, &deleted);
    }
    long deleteMs = static_cast<long>(ElapsedMs(start, PlatformTickCount()));
    if (enrolled)
        HoldToLimits("delete", deleteMs, {}, limits, &report, &deleted);
    else
        SkipChecks("delete", &report);
    report.steps.push_back({"delete",
                            !enrolled               ? "skipped"
                            : deleted.exitCode == 0 ? "pass"
                                                    : "fail",
                            deleteMs,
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
