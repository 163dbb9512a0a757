/*
 * Runs a measurement campaign on a fingerprint module. It enrols fingers into a range of scratch
 * slots, then captures and scores genuine attempts. It scores every acquired attempt against each
 * other enrolled finger's template, and brackets each security level's threshold from the recorded
 * scores. Every result goes into a store in the campaign's folder, and each stage skips what the
 * store already holds, so a stopped run resumes where it stopped. The scratch slots and the
 * module's level are saved before anything changes them, and are put back at the end or after
 * Ctrl-C; a plan only computes trial counts and line time.
 */
#include "cli/campaign/campaign_action.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "cli/campaign/campaign_line_time.h"
#include "cli/campaign/campaign_outputs.h"
#include "cli/campaign/campaign_plan.h"
#include "cli/campaign/campaign_store.h"
#include "cli/campaign/level_thresholds.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "cli/output/cli_output.h"
#include "cli/result/action_failures.h"
#include "cli/result/exit_codes.h"
#include "cli/trace/line_monitor.h"
#include "commands/command_set.h"
#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "commands/module_tables.h"
#include "cli/output/utc_time.h"
#include "link/tick_counter.h"

namespace {

// How long an attempt waits for a finger before it is a failure to acquire, and for its lift.
enum { FINGER_WAIT_MS = 10000, LIFT_WAIT_MS = 10000 };
// Enrolment tries per finger before it counts as a failure to enrol.
enum { ENROL_TRIES = 3 };
// Names the subfolder of the campaign folder that backUpSlots writes the scratch slots into and
// restoreSlots reads them back from.
const char* const kSlotsBackup = "slots-before";
// Names the store's file. Its presence in the folder is what run() takes as an existing campaign,
// and therefore as a resume instead of a fresh start.
const char* const kStore = "campaign.db";

std::string Str(long long n) {
    return std::to_string(n);
}

// Holds one campaign run. request_ is a copy, so a resumed run can overwrite it with the stored
// settings. Each failing step writes result_ and returns false, and run() chains the steps with &&
// so it stops at the first failure.
class Campaign {
  public:
    Campaign(const CampaignRequest& request, ActionResult* result)
        : request_(request), result_(result) {}

    void run();

  private:
    bool openStore(bool create);
    bool readOrWriteSettings();
    bool backUpSlots();
    bool readLevelBefore();
    bool setLevel();
    bool putLevelBack();
    bool enrolFingers();
    bool checkEnrolledSlots();
    bool runAttempts();
    bool runComparisons();
    // Each security level's threshold, bracketed by comparisons run again (level_thresholds.h).
    bool learnLevels();
    // Puts back what the scratch slots held, and the module's own security level; `final` at the
    // campaign's end, not after a stop.
    bool restoreSlots(bool final);
    void putBackAfterInterrupt();
    // Asks for a finger, either through the request's presentFinger callback or by a prompt to the
    // operator; key feeds CaptureNumber so each placing has its own capture.
    bool present(int finger, const std::string& condition, int key, const std::string& what);
    // CaptureImage until a finger is there: 1 found, 0 none within the wait, -1 a failure.
    int captureFinger();
    bool waitForLift();
    bool readFeatures(std::vector<unsigned char>* bytes);
    bool fail(int commandCode, CommandStatus status, const std::string& during);
    // A comparison the module answers with 0 (yes) or with a code of its own for "no", which is
    // not known beforehand: the code it gives twice running for one comparison is learned into
    // noCode. Any other code is a refusal, never a verdict. 1 yes, 0 no, -1 failed (said in the
    // run's message, noMeans naming what the learned code answers).
    int verdict(const std::function<CommandStatus()>& ask, int commandCode,
                const std::string& during, const std::string& noMeans, CommandStatus* noCode);
    // MatchFeatures on the buffers as they are: the score, or 0 for the module's "no match".
    // false, with the run's message, when the module refused.
    bool match(int* score, const std::string& during);
    bool stoppedByOperator();
    void sayProgress(const std::string& text);
    // Maps fingers onto scratch slots from the first one: with slots starting at 100, finger 1 is
    // slot 100 and finger 3 is slot 102.
    int slotOf(int finger) const { return request_.slots.first + finger - 1; }
    std::string resumeHint() const;

    // Holds the request; after a resume, readOrWriteSettings replaces its fields with the
    // campaign's stored values.
    CampaignRequest request_;
    ActionResult* result_;
    CampaignStore store_;
    // The module's "no" to a match and to a search, once learned (see verdict); 0 until then.
    CommandStatus noMatchCode_ = 0;
    // Learned separately from noMatchCode_, because SearchTemplates may answer "not found" with a
    // code of its own that differs from MatchFeatures' "no match".
    CommandStatus notFoundCode_ = 0;
};

// Appended to every command failure, so an operator always sees how to continue the campaign or
// how to empty the scratch slots.
std::string Campaign::resumeHint() const {
    return "; `quorvel-cli campaign " + request_.folder +
           " --resume` continues it, `quorvel-cli campaign " + request_.folder +
           " --restore-slots` puts back what the scratch slots held";
}

// Lets FailCommand fill the exit code and message from the command and status, then puts what was
// being done in front. It returns false so callers can return it directly.
bool Campaign::fail(int commandCode, CommandStatus status, const std::string& during) {
    FailCommand(commandCode, status, result_);
    result_->message = during + ": " + result_->message + resumeHint();
    return false;
}

int Campaign::verdict(const std::function<CommandStatus()>& ask, int commandCode,
                      const std::string& during, const std::string& noMeans,
                      CommandStatus* noCode) {
    // Example: MatchFeatures first gives 9 with noCode still 0, and asked again gives 9, so 9 is
    // learned as "no" and the result is 0. Had the second answer been 0, the result is yes. Had it
    // been 12, the comparison fails and nothing is learned. A negative status is never asked
    // again.
    CommandStatus status = ask();
    // A code not yet known to be the module's "no" is asked again: a refusal passes, the module's
    // verdict on the same buffers does not.
    if (status > 0 && status != *noCode) {
        CommandStatus again = ask();
        if (again == status && *noCode == 0)
            *noCode = status;
        status = again;
    }
    if (status == 0)
        return 1;
    if (status > 0 && status == *noCode)
        return 0;
    fail(commandCode, status, during);
    // The hint is added only once a "no" code has been learned, so the message shows which code
    // the failing answer was not.
    if (status > 0 && *noCode != 0)
        result_->message += " (this module answers " + CodeText(*noCode) + " for " + noMeans + ")";
    return -1;
}

bool Campaign::match(int* score, const std::string& during) {
    int accepted =
        verdict([score] { return MatchFeatures(score); }, CommandCode::MatchFeatures, during,
                "features that do not match: this was a refusal, and no score", &noMatchCode_);
    // A learned "no" is recorded as score 0, which learnLevels later leaves out of its scores.
    if (accepted == 0)
        *score = 0;
    return accepted >= 0;
}

// Checked between steps. It sets the interrupted exit code and message itself, so the caller only
// has to return false.
bool Campaign::stoppedByOperator() {
    if (!InterruptRequested())
        return false;
    result_->exitCode = CLI_EXIT_INTERRUPTED;
    result_->message = "the campaign was stopped" + resumeHint();
    return true;
}

void Campaign::sayProgress(const std::string& text) {
    if (!request_.quiet)
        WriteErr(text + "\n");
}

bool Campaign::openStore(bool create) {
    std::string error;
    // The store holds people's templates, and is never opened through a link.
    if (IsLink(request_.folder)) {
        result_->exitCode = CLI_EXIT_USAGE;
        result_->message = request_.folder +
                           " is a symbolic link; give the campaign's folder itself (it keeps "
                           "people's templates, and a link is never written through)";
        return false;
    }
    // The store is created only when run() found no store file in the folder; a resumed run passes
    // create as false.
    if (!CheckReportFolder(request_.folder, &error) ||
        !store_.open(InFolder(request_.folder, kStore), create, &error)) {
        result_->exitCode = CLI_EXIT_HOST_FAILURE;
        result_->message = error;
        return false;
    }
    return true;
}

// An empty settings table means a new campaign, so the request is written down once, with persons
// as a comma list such as "4,7,7". Otherwise the stored values replace the request's, so options
// given again with --resume cannot change a campaign already begun.
bool Campaign::readOrWriteSettings() {
    std::map<std::string, std::string> stored = store_.settings();
    if (stored.empty()) {
        std::string persons;
        for (size_t i = 0; i < request_.persons.size(); ++i)
            persons += (i ? "," : "") + Str(request_.persons[i]);
        bool ok = store_.putSetting("fingers", Str(request_.fingers)) &&
                  store_.putSetting("attempts", Str(request_.attempts)) &&
                  store_.putSetting("first_slot", Str(request_.slots.first)) &&
                  store_.putSetting("last_slot", Str(request_.slots.last)) &&
                  store_.putSetting("level", Str(request_.level)) &&
                  store_.putSetting("condition", request_.condition) &&
                  store_.putSetting("seed", Str(request_.seed)) &&
                  store_.putSetting("persons", persons) &&
                  store_.putSetting("simulated", request_.simulate ? "yes" : "no") &&
                  store_.putSetting("module", request_.module) &&
                  store_.putSetting("started", UtcTimestamp());
        // The && chain stops at the first failed write, and the store's error then names the
        // cause.
        if (!ok) {
            result_->exitCode = CLI_EXIT_HOST_FAILURE;
            result_->message = "the campaign's store: " + store_.error();
        }
        return ok;
    }
    // A resumed campaign goes on as it was begun.
    request_.fingers = std::stoi(stored["fingers"]);
    request_.attempts = std::stoi(stored["attempts"]);
    request_.slots.first = std::stoi(stored["first_slot"]);
    request_.slots.last = std::stoi(stored["last_slot"]);
    request_.slots.given = true;
    request_.level = std::stoi(stored["level"]);
    request_.condition = stored["condition"];
    request_.seed = static_cast<uint32_t>(std::stoul(stored["seed"]));
    request_.persons.clear();
    std::string persons = stored["persons"];
    // Splits on commas: "4,7" yields 4 then 7, and an empty string yields no persons.
    for (size_t at = 0; at < persons.size();) {
        size_t comma = persons.find(',', at);
        if (comma == std::string::npos)
            comma = persons.size();
        request_.persons.push_back(std::stoi(persons.substr(at, comma - at)));
        at = comma + 1;
    }
    return true;
}

// Runs once per campaign, marked by the "backup" setting, so a resumed run keeps the first backup
// instead of saving slots the campaign has since written to.
bool Campaign::backUpSlots() {
    if (store_.setting("backup") == "done")
        return true;
    sayProgress("backing up the scratch slots " + Str(request_.slots.first) + "-" +
                Str(request_.slots.last) + " into " + InFolder(request_.folder, kSlotsBackup));
    ActionResult backup;
    RunBackup(request_.slots, InFolder(request_.folder, kSlotsBackup), false, &backup);
    // Any unreadable slot also stops the start, even with an OK exit code; that code is then
    // turned into a refusal so the run does not report success.
    if (backup.exitCode != CLI_EXIT_OK || !backup.unreadable.empty()) {
        *result_ = backup;
        result_->message =
            "the scratch slots could not all be backed up, so the campaign did "
            "not start: " +
            backup.message;
        if (result_->exitCode == CLI_EXIT_OK)
            result_->exitCode = CLI_EXIT_REFUSED;
        return false;
    }
    // Records how many slots the backup took; only the write of the "backup" marker decides
    // whether the step succeeded.
    store_.putSetting("slots_held", Str(static_cast<long long>(backup.slots.size())));
    return store_.putSetting("backup", "done");
}

// The level the module had before the campaign, read once: a resumed campaign finds the module at
// whatever level it was stopped at, and puts back the first one.
bool Campaign::readLevelBefore() {
    if (!store_.setting("level_before").empty())
        return true;
    SystemParameters parameters{};
    CommandStatus status = ReadSystemParameters(&parameters);
    if (status < 0)
        return fail(CommandCode::ReadSystemParameters, status, "reading the security level");
    // A positive status, the module's refusal, is stored as "unknown". That makes putLevelBack do
    // nothing and learnLevels skip its probing; only a negative status fails the step.
    return store_.putSetting("level_before",
                             status == 0 ? Str(parameters.securityLevel) : "unknown");
}

// Does nothing when no level was recorded, or when it was recorded as "unknown". Otherwise it sets
// the recorded level again, and any non-zero status is a failure.
bool Campaign::putLevelBack() {
    std::string before = store_.setting("level_before");
    if (before.empty() || before == "unknown")
        return true;
    CommandStatus status = SetSecurityLevel(std::stoi(before));
    if (status != 0)
        return fail(CommandCode::SetSystemParameter, status,
                    "putting back security level " + before);
    return true;
}

bool Campaign::setLevel() {
    // A request level of 0 leaves the module at whatever level it already has.
    if (request_.level == 0)
        return true;
    CommandStatus status = SetSecurityLevel(request_.level);
    if (status != 0)
        return fail(CommandCode::SetSystemParameter, status,
                    "setting security level " + Str(request_.level));
    return true;
}

// A key for the simulated module's capture number: the same campaign sees the same captures in
// every run, and a resumed one those it would have seen.
uint32_t CaptureNumber(uint32_t seed, int finger, int key) {
    // XORs three products so that seed, finger and key all change the result. Enrolment keys run
    // from -1 to -6, so key + 7 is at least 1 for every key used here.
    uint64_t mixed = static_cast<uint64_t>(seed) * 0x9E3779B1u ^
                     static_cast<uint64_t>(finger) * 0x85EBCA77u ^
                     static_cast<uint64_t>(key + 7) * 0xC2B2AE3Du;
    mixed ^= mixed >> 15;
    // Keeps the low 24 bits and adds 1, so the number runs from 1 to 16,777,216 and is never 0,
    // the number waitForLift passes for a lifted finger.
    return 1 + static_cast<uint32_t>(mixed & 0x00FFFFFFu);
}

// With a callback, the simulated capture is chosen by CaptureNumber and no prompt is shown;
// otherwise the operator is prompted. In both cases the finger is then waited for by
// captureFinger.
bool Campaign::present(int finger, const std::string& condition, int key, const std::string& what) {
    if (request_.presentFinger) {
        request_.presentFinger(finger, condition, CaptureNumber(request_.seed, finger, key));
        return true;
    }
    std::string prompt = "Place finger " + Str(finger) + " (" + what + ")";
    WritePrompt(prompt.c_str());
    return true;
}

int Campaign::captureFinger() {
    uint32_t start = PlatformTickCount();
    for (;;) {
        // Polls with no pause between calls. A positive status is taken as "no finger yet" and
        // polling goes on; a negative one ends the wait as a failure.
        CommandStatus status = CaptureImage();
        if (status == 0)
            return 1;
        if (status < 0) {
            fail(CommandCode::CaptureImage, status, "waiting for a finger");
            return -1;
        }
        if (stoppedByOperator())
            return -1;
        // The wait is measured from the first poll, so the timeout is 10 s of wall time however
        // many polls fit in it.
        if (ElapsedMs(start, PlatformTickCount()) >= FINGER_WAIT_MS)
            return 0;
    }
}

// A lift is seen when CaptureImage stops returning 0. Running out of time is not an error, and the
// next step simply goes on. A simulated finger is lifted at once by sending capture number 0.
bool Campaign::waitForLift() {
    if (request_.presentFinger) {
        request_.presentFinger(0, "normal", 0);
        return true;
    }
    WritePrompt("Lift the finger");
    uint32_t start = PlatformTickCount();
    while (ElapsedMs(start, PlatformTickCount()) < LIFT_WAIT_MS) {
        CommandStatus status = CaptureImage();
        if (status < 0)
            return fail(CommandCode::CaptureImage, status, "waiting for the finger's lift");
        if (status != 0)
            return true;
        if (stoppedByOperator())
            return false;
    }
    return true;
}

// The buffer is sized to TEMPLATE_SIZE first; any answer other than status 0 with exactly that
// many bytes is a failure.
bool Campaign::readFeatures(std::vector<unsigned char>* bytes) {
    bytes->assign(TEMPLATE_SIZE, 0);
    int length = 0;
    CommandStatus status = ReadFeatures(bytes->data(), &length);
    if (status != 0 || length != TEMPLATE_SIZE)
        return fail(CommandCode::ReadFeatures, status, "reading features to the host");
    return true;
}

// Skips fingers already in the store, enrolled or not, so a resumed run starts at the first finger
// not yet tried. Each finger gets up to ENROL_TRIES tries of two placings. A try ends early when a
// placing finds no finger or no usable features, and a try whose merge the module refuses is tried
// again. Only negative statuses, and refusals to store or load, end the campaign.
bool Campaign::enrolFingers() {
    std::set<int> done;
    for (const StoredFinger& f : store_.fingers())
        done.insert(f.finger);
    for (int finger = 1; finger <= request_.fingers; ++finger) {
        if (done.count(finger))
            continue;
        int slot = slotOf(finger);
        StoredFinger stored;
        stored.finger = finger;
        stored.slot = slot;
        // Fingers beyond the persons list are stored with person 0.
        stored.person =
            finger <= static_cast<int>(request_.persons.size()) ? request_.persons[finger - 1] : 0;
        for (int attempt = 0; attempt < ENROL_TRIES && !stored.enrolled; ++attempt) {
            bool merged = true;
            for (int placing = 0; placing < 2 && merged; ++placing) {
                // Gives each placing a key from -1 to -6 (try 0 placing 0 is -1, try 2 placing 1
                // is -6), which keeps enrolment captures apart from attempt keys, which start at
                // 0.
                if (!present(finger, "normal", -1 - 2 * attempt - placing,
                             placing ? "enrolment, the same finger again" : "enrolment"))
                    return false;
                int found = captureFinger();
                if (found < 0)
                    return false;
                // The two placings extract into buffers 1 and 2 for MergeFeatures. A finger
                // missing within the wait counts like a positive status: the placing is unusable
                // but not an error.
                CommandStatus extracted = found ? ExtractFeatures(placing + 1) : 1;
                if (extracted < 0)
                    return fail(CommandCode::ExtractFeatures, extracted,
                                "enrolling finger " + Str(finger));
                merged = extracted == 0;
                if (!waitForLift())
                    return false;
            }
            if (!merged)
                continue;
            CommandStatus status = MergeFeatures();
            if (status < 0)
                return fail(CommandCode::MergeFeatures, status, "enrolling finger " + Str(finger));
            if (status != 0)
                continue;
            status = StoreTemplate(slot);
            if (status != 0)
                return fail(CommandCode::StoreTemplate, status, "storing finger " + Str(finger));
            // Loads the stored template back into buffer 1 and reads it to the host, so the store
            // keeps the bytes the module itself holds.
            status = LoadTemplateInto(1, slot);
            if (status != 0)
                return fail(CommandCode::LoadTemplate, status,
                            "reading back finger " + Str(finger));
            if (!readFeatures(&stored.templateBytes))
                return false;
            stored.enrolled = true;
        }
        // A finger that failed every try is stored too, with enrolled false, so a resumed run does
        // not ask for it again.
        if (!store_.putFinger(stored)) {
            result_->exitCode = CLI_EXIT_HOST_FAILURE;
            result_->message = "the campaign's store: " + store_.error();
            return false;
        }
        sayProgress("finger " + Str(finger) +
                    (stored.enrolled ? " enrolled at slot " + Str(slot) : " failed to enrol"));
    }
    return true;
}

// On a resumed campaign the module may have lost its templates (a simulated module starts empty,
// or the slots were put back): each enrolled finger's slot gets its stored template again.
bool Campaign::checkEnrolledSlots() {
    for (const StoredFinger& f : store_.fingers()) {
        if (!f.enrolled)
            continue;
        std::vector<unsigned char> held;
        CommandStatus status = LoadTemplateInto(1, f.slot);
        if (status < 0)
            return fail(CommandCode::LoadTemplate, status, "checking slot " + Str(f.slot));
        // A slot that loads and holds the same bytes is left alone. A refused load, or different
        // bytes, leads to the stored template being written into buffer 1 and stored at the slot
        // again.
        if (status == 0 && !readFeatures(&held))
            return false;
        if (status == 0 && held == f.templateBytes)
            continue;
        status = WriteFeatures(1, f.templateBytes.data(), TEMPLATE_SIZE);
        if (status != 0)
            return fail(CommandCode::WriteFeatures, status,
                        "writing finger " + Str(f.finger) + " back");
        status = StoreTemplate(f.slot);
        if (status != 0)
            return fail(CommandCode::StoreTemplate, status,
                        "storing finger " + Str(f.finger) + " again");
    }
    return true;
}

// Numbers attempts from 0 to fingers x attempts - 1 and continues from the count already stored.
// Example: with 3 enrolled fingers and 5 attempts, total is 15, and a store holding 7 attempts
// resumes at k = 7, which is enrolled[1]. Each stored attempt keeps its features for the impostor
// comparisons.
bool Campaign::runAttempts() {
    std::vector<StoredFinger> enrolled;
    for (const StoredFinger& f : store_.fingers()) {
        if (f.enrolled)
            enrolled.push_back(f);
    }
    if (enrolled.empty())
        return true;
    int total = static_cast<int>(enrolled.size()) * request_.attempts;
    int next = static_cast<int>(store_.attempts().size());
    for (int k = next; k < total; ++k) {
        // Rounds over the fingers: one finger never comes twice running.
        const StoredFinger& f = enrolled[static_cast<size_t>(k) % enrolled.size()];
        StoredAttempt attempt;
        attempt.attempt = k;
        attempt.finger = f.finger;
        attempt.condition = request_.condition;
        if (!present(f.finger, request_.condition, k,
                     "attempt " + Str(k + 1) + " of " + Str(total)))
            return false;
        int found = captureFinger();
        if (found < 0)
            return false;
        // An attempt with no finger or unusable features is still stored, as not acquired, and
        // counts towards the total.
        CommandStatus status = found ? ExtractFeatures(1) : 1;
        if (status < 0)
            return fail(CommandCode::ExtractFeatures, status, "attempt " + Str(k + 1));
        if (status == 0) {
            if (!readFeatures(&attempt.features))
                return false;
            // Loads the finger's own template so that match scores the fresh features against it
            // as a genuine attempt.
            status = LoadTemplate(f.slot);
            if (status != 0)
                return fail(CommandCode::LoadTemplate, status,
                            "loading finger " + Str(f.finger) + "'s template");
            int score = 0;
            if (!match(&score, "attempt " + Str(k + 1)))
                return false;
            attempt.acquired = true;
            attempt.score = score;
        }
        if (!store_.putAttempt(attempt)) {
            result_->exitCode = CLI_EXIT_HOST_FAILURE;
            result_->message = "the campaign's store: " + store_.error();
            return false;
        }
        if (!waitForLift())
            return false;
        // Shows progress every tenth attempt and at the last one.
        if ((k + 1) % 10 == 0 || k + 1 == total)
            sayProgress("genuine attempts: " + Str(k + 1) + " of " + Str(total));
        if (stoppedByOperator())
            return false;
    }
    return true;
}

// Pairs each enrolled finger's template with every acquired attempt of another finger, skipping
// pairs the store already has. Example: 3 enrolled fingers with 5 acquired attempts each give 10
// attempts per template, 30 comparisons in all. The template is loaded once per finger, and each
// attempt's stored features are written into buffer 1 before matching. Results are saved 50 at a
// time, and a stop is checked only after a save.
bool Campaign::runComparisons() {
    std::set<std::pair<int, int>> done;
    for (const StoredComparison& c : store_.comparisons())
        done.insert({c.attempt, c.templateFinger});
    std::vector<StoredAttempt> attempts = store_.attempts();
    long long made = static_cast<long long>(done.size());
    for (const StoredFinger& f : store_.fingers()) {
        if (!f.enrolled)
            continue;
        std::vector<const StoredAttempt*> pending;
        for (const StoredAttempt& a : attempts) {
            if (a.acquired && a.finger != f.finger && !done.count({a.attempt, f.finger}))
                pending.push_back(&a);
        }
        if (pending.empty())
            continue;
        CommandStatus status = LoadTemplate(f.slot);
        if (status != 0)
            return fail(CommandCode::LoadTemplate, status,
                        "loading finger " + Str(f.finger) + "'s template");
        std::vector<StoredComparison> batch;
        for (const StoredAttempt* a : pending) {
            status = WriteFeatures(1, a->features.data(), static_cast<int>(a->features.size()));
            if (status != 0)
                return fail(CommandCode::WriteFeatures, status,
                            "writing attempt " + Str(a->attempt + 1));
            int score = 0;
            if (!match(&score, "comparing attempt " + Str(a->attempt + 1)))
                return false;
            batch.push_back({a->attempt, f.finger, score});
            // Compares pointers, so this holds only at the last pending attempt, and any partial
            // batch is saved there.
            if (batch.size() == 50 || a == pending.back()) {
                if (!store_.putComparisons(batch)) {
                    result_->exitCode = CLI_EXIT_HOST_FAILURE;
                    result_->message = "the campaign's store: " + store_.error();
                    return false;
                }
                made += static_cast<long long>(batch.size());
                batch.clear();
                if (stoppedByOperator())
                    return false;
            }
        }
        sayProgress("impostor comparisons: " + Str(made) + " (finger " + Str(f.finger) +
                    "'s template done)");
    }
    return store_.putSetting("comparisons", "done");
}

// A comparison the campaign recorded: an attempt's features and the slot of the template they met.
struct RecordedComparison {
    const std::vector<unsigned char>* features;
    int slot;
};

// Works through each level from lowest to highest that the store lacks. It sets the module to that
// level and bisects over the ascending distinct recorded scores, asking at each probe whether the
// module accepts the recorded comparison with that score. Each level's bracket is stored as soon
// as it is found, so a resume skips finished levels. The module's own level is put back only after
// all levels are done.
bool Campaign::learnLevels() {
    if (!store_.setting("levels").empty())
        return true;
    // With no known level to return to, no level is probed at all, and the reason is stored where
    // the result would go.
    if (store_.setting("level_before") == "unknown")
        return store_.putSetting("levels",
                                 "not learned: the module did not say its level, which could not "
                                 "be put back");
    std::vector<StoredAttempt> attempts = store_.attempts();
    std::map<int, const StoredAttempt*> byNumber;
    std::map<int, int> slotOfFinger;
    for (const StoredFinger& f : store_.fingers())
        slotOfFinger[f.finger] = f.slot;
    // One recorded comparison for each distinct score. A 0 is left out: from a module that hides
    // its low scores, or for a match the module refused, it tells no score.
    std::map<int, RecordedComparison> byScore;
    for (const StoredAttempt& a : attempts) {
        // insert keeps the first entry for a score, so a genuine attempt is used before an
        // impostor comparison with the same score.
        byNumber[a.attempt] = &a;
        if (a.acquired && a.score > 0)
            byScore.insert({a.score, {&a.features, slotOfFinger[a.finger]}});
    }
    for (const StoredComparison& c : store_.comparisons()) {
        const StoredAttempt* a = byNumber[c.attempt];
        if (a && c.score > 0)
            byScore.insert({c.score, {&a->features, slotOfFinger[c.templateFinger]}});
    }
    // std::map iterates its keys in ascending order, so scores comes out sorted and without
    // duplicates.
    std::vector<int> scores;
    for (const auto& entry : byScore)
        scores.push_back(entry.first);
    // A search of the template's one page applies the level's threshold; MatchFeatures reports
    // the score whatever the level.
    auto accepts = [&](int score) {
        const RecordedComparison& c = byScore.at(score);
        CommandStatus status =
            WriteFeatures(1, c.features->data(), static_cast<int>(c.features->size()));
        if (status != 0) {
            fail(CommandCode::WriteFeatures, status, "writing a recorded attempt back");
            return -1;
        }
        int page = 0;
        return verdict([&] { return SearchTemplatesIn(c.slot, 1, &page); },
                       CommandCode::SearchTemplates, "matching a recorded attempt again",
                       "features it does not find: this was a refusal", &notFoundCode_);
    };
    for (int level = LOWEST_SECURITY_LEVEL; level <= HIGHEST_SECURITY_LEVEL; ++level) {
        // Keys such as "level3_threshold" mark finished levels and hold their brackets.
        std::string key = "level" + Str(level) + "_threshold";
        if (!store_.setting(key).empty())
            continue;
        CommandStatus status = SetSecurityLevel(level);
        if (status != 0)
            return fail(CommandCode::SetSystemParameter, status,
                        "setting security level " + Str(level));
        ThresholdBracket bracket;
        int made = 0;
        if (!BisectThreshold(scores, accepts, &bracket, &made))
            return false;
        if (!store_.putSetting(key, BracketText(bracket))) {
            result_->exitCode = CLI_EXIT_HOST_FAILURE;
            result_->message = "the campaign's store: " + store_.error();
            return false;
        }
        // A negative atMost is printed as an open top, "from atLeast up".
        sayProgress("security level " + Str(level) + ": threshold from " + Str(bracket.atLeast) +
                    (bracket.atMost < 0 ? " up" : " to " + Str(bracket.atMost)) + " (" + Str(made) +
                    " comparisons)");
        if (stoppedByOperator())
            return false;
    }
    return putLevelBack() && store_.putSetting("levels", "done");
}

// Acts only after a completed backup. It empties every scratch slot, restores the backed-up
// templates with the backup's manifest, puts the module's level back, and records the time under a
// key that tells a final restore from one after a stop. Emptying first also clears the campaign's
// templates from slots that were empty before.
bool Campaign::restoreSlots(bool final) {
    if (store_.setting("backup") != "done")
        return true;
    for (int slot = request_.slots.first; slot <= request_.slots.last; ++slot) {
        CommandStatus status = DeleteTemplates(slot);
        // Only a negative status fails here; a positive one is passed over and the next slot is
        // emptied.
        if (status < 0)
            return fail(CommandCode::DeleteTemplates, status, "emptying scratch slot " + Str(slot));
    }
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::string error;
    std::string folder = InFolder(request_.folder, kSlotsBackup);
    if (!ReadBackupFolder(folder, &manifest, &templates, &error)) {
        result_->exitCode = CLI_EXIT_HOST_FAILURE;
        result_->message = "the scratch slots' backup: " + error;
        return false;
    }
    // An empty backup needs no restore, since emptying the slots was all that was required.
    if (!templates.empty()) {
        ActionResult restored;
        RunRestore(templates, manifest, folder, true, &restored);
        if (restored.exitCode != CLI_EXIT_OK) {
            *result_ = restored;
            result_->message = "putting back the scratch slots: " + restored.message;
            return false;
        }
    }
    sayProgress("the scratch slots hold again what they held before (" +
                Str(static_cast<long long>(templates.size())) + " templates)");
    if (!putLevelBack())
        return false;
    return store_.putSetting(final ? "slots_restored" : "slots_put_back_at_stop", UtcTimestamp());
}

// Ctrl-C stops the campaign at a frame boundary; the line is let run again for as long as it
// takes to put the scratch slots back (a second Ctrl-C stops that too).
void Campaign::putBackAfterInterrupt() {
    // Acts only on an interrupt, seen by the campaign or by the line, and only once the backup
    // exists and the line can run again. The failing step's result is kept, and restoreSlots' own
    // message is saved as why. The result is then rewritten as interrupted, carrying either resume
    // advice or that error.
    bool interrupted = InterruptRequested() || LineStopped() == LINE_INTERRUPTED;
    if (!interrupted || store_.setting("backup") != "done" || !ResumeLineAfterInterrupt())
        return;
    sayProgress("Ctrl-C: putting back what the scratch slots held");
    ActionResult stopped = *result_;
    bool putBack = restoreSlots(false);
    std::string why = result_->message;
    *result_ = stopped;
    result_->exitCode = CLI_EXIT_INTERRUPTED;
    result_->message =
        putBack ? "interrupted by Ctrl-C: the scratch slots hold again what they held before; "
                  "`quorvel-cli campaign " +
                      request_.folder + " --resume` continues the campaign"
                : "interrupted by Ctrl-C, and the scratch slots could not all be put back (" + why +
                      "): `quorvel-cli campaign " + request_.folder +
                      " --restore-slots` puts them back";
}

// Decides by whether the store exists. --restore-slots needs an existing campaign. An existing
// store without --resume is refused, so a campaign is never started over. Otherwise the stages run
// in order, each skipping work the store already holds. Once slots_restored is set, the stages are
// skipped and only the outputs are written again.
void Campaign::run() {
    bool fresh = !PathExists(InFolder(request_.folder, kStore));
    if (request_.mode == CAMPAIGN_RESTORE_SLOTS) {
        if (fresh) {
            result_->exitCode = CLI_EXIT_USAGE;
            result_->message = request_.folder + " holds no campaign";
            return;
        }
        if (openStore(false) && readOrWriteSettings() && restoreSlots(false))
            result_->message = "the scratch slots of " + request_.folder + " were put back";
        return;
    }
    if (!fresh && !request_.resume) {
        result_->exitCode = CLI_EXIT_USAGE;
        result_->message = request_.folder +
                           " holds a campaign already: --resume continues it, or give another "
                           "folder";
        result_->refusedToAct = true;
        return;
    }
    if (!openStore(fresh) || !readOrWriteSettings())
        return;
    result_->folder = request_.folder;
    if (store_.setting("slots_restored").empty()) {
        // Saving the slots and reading the level come before anything changes either one.
        // checkEnrolledSlots runs before enrolment and attempts, so resumed fingers' slots hold
        // their templates before attempts use them.
        if (!backUpSlots() || !readLevelBefore() || !setLevel() || !checkEnrolledSlots() ||
            !enrolFingers() || !runAttempts() || !runComparisons() || !learnLevels()) {
            // A failed stage puts the slots back only on an interrupt; any other failure leaves
            // them for --restore-slots, as resumeHint says.
            putBackAfterInterrupt();
            return;
        }
        if (!restoreSlots(true))
            return;
    }
    std::string error;
    CampaignSummary summary;
    if (!WriteCampaignOutputs(store_, request_.folder, &summary, &error)) {
        result_->exitCode = CLI_EXIT_HOST_FAILURE;
        result_->message = error;
        return;
    }
    result_->threshold = summary.threshold;
    result_->message = summary.line + "; report in " + InFolder(request_.folder, "report.html");
}

// Formats a duration: below 120 s in whole seconds, below 7200 s in minutes, otherwise hours. For
// example, 90 gives "90 s", 600 gives "10.0 min" and 9000 gives "2.5 h".
std::string Seconds(double s) {
    char text[64];
    if (s < 120) {
        std::snprintf(text, sizeof text, "%.0f s", s);
    } else if (s < 7200) {
        std::snprintf(text, sizeof text, "%.1f min", s / 60);
    } else {
        std::snprintf(text, sizeof text, "%.1f h", s / 3600);
    }
    return text;
}

}  // namespace

// A plan writes nothing, so it lists no paths. Otherwise the list covers the outputs, the store,
// and the backup folder, which is marked as replaced.
void AddCampaignPaths(const CampaignRequest& request, std::vector<RunPath>* paths) {
    if (request.mode == CAMPAIGN_PLAN)
        return;
    std::vector<std::string> files = CampaignOutputFiles();
    files.push_back(kStore);
    AddReportPaths("the campaign's folder", "the campaign's file", request.folder, files, paths);
    paths->push_back(PathOf("the folder the scratch slots are backed up in,",
                            InFolder(request.folder, kSlotsBackup), REPLACES_FOLDER));
}

void RunCampaign(const CampaignRequest& request, ActionResult* result) {
    Campaign campaign(request, result);
    campaign.run();
}

// Sizes a campaign from the claimed rate. It works out the trials needed, then the fingers needed
// for that many impostor comparisons and for that many genuine attempts, and the line time of each
// at the given baud. The FNMR time counts only enrolment and genuine bytes. The full reasoning
// goes to the error stream, while the result's message keeps only the FMR plan.
void RunCampaignPlan(const CampaignRequest& request, int baudRate, ActionResult* result) {
    long long trials = TrialsForClaim(request.claimRate);
    int attempts = request.attempts;
    int forFmr = FingersForImpostorComparisons(trials, attempts);
    int forFnmr = FingersForGenuineAttempts(trials, attempts);
    CampaignLineBytes fmrBytes = LineBytesOf(forFmr, attempts, transferChunkSize);
    CampaignLineBytes fnmrBytes = LineBytesOf(forFnmr, attempts, transferChunkSize);
    char rate[64];
    std::snprintf(rate, sizeof rate, "%g", request.claimRate);
    std::string text =
        "a claim \"below " + std::string(rate) + "\" with no error seen needs " + Str(trials) +
        " trials (the rule of 3, 95 % confidence)\n" + "FMR: " + Str(forFmr) + " fingers x " +
        Str(attempts) + " attempts give " + Str(ImpostorComparisonsOf(forFmr, attempts)) +
        " impostor comparisons; the line alone takes " +
        Seconds(LineSeconds(fmrBytes.total(), baudRate)) + " at " + Str(baudRate) + " baud (" +
        Str(fmrBytes.total()) + " bytes), the " + Str(static_cast<long long>(forFmr) * attempts) +
        " captures and the operator come on top\n" + "FNMR: " + Str(forFnmr) + " fingers x " +
        Str(attempts) + " attempts give " + Str(static_cast<long long>(forFnmr) * attempts) +
        " genuine attempts; the line alone takes " +
        Seconds(LineSeconds(fnmrBytes.enrolment + fnmrBytes.genuine, baudRate)) +
        "\nthe comparisons of one campaign are not independent: these are the least that can "
        "support the claim\n";
    // The reasoning, as a progress line is; the result's own line says the plan.
    WriteErr(text);
    result->message = "plan: " + Str(forFmr) + " fingers x " + Str(attempts) +
                      " attempts for FMR below " + rate + ", " +
                      Seconds(LineSeconds(fmrBytes.total(), baudRate)) + " of line time at " +
                      Str(baudRate) + " baud";
}
