/*
 * Turns a campaign store into score lists, a CSV, a JSON document, an HTML report and a one-line
 * summary. ScoresOfStore first flattens the store into CampaignScores and sets the censoring
 * level. WriteCampaignOutputs then builds every file's text in memory and works out the rates at
 * the fixed match threshold, the EER, the curve, the per-finger errors and the per-level rates.
 * Only after that does it write the files, in the order CampaignOutputFiles lists.
 */
#include "cli/campaign/campaign_outputs.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/campaign/campaign_report.h"
#include "cli/campaign/equal_error_rate.h"
#include "cli/campaign/error_rates.h"
#include "cli/campaign/exact_interval.h"
#include "cli/campaign/finger_breakdown.h"
#include "cli/campaign/level_thresholds.h"
#include "cli/files/cli_files.h"
#include "commands/module_commands.h"

namespace {

using json = nlohmann::ordered_json;

// Formats a fraction as a percentage with two decimals: 0.04 gives "4.00 %".
std::string Percent(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", 100 * rate);
    return text;
}

// "2 of 50 (4.00 %)", or with no error "0 of 450 (below 0.67 %, rule of 3)".
std::string Said(const ErrorCount& count) {
    // With no trials only the bare count is shown, since no rate or bound exists. A censored count
    // is given as a range from its known rate to its highest, and that case is checked before the
    // rule-of-3 case.
    std::string text = std::to_string(count.errors) + " of " + std::to_string(count.trials);
    if (count.trials == 0)
        return text;
    if (count.censored())
        return text + " and " + std::to_string(count.unknown) + " hidden (" +
               Percent(count.rate()) + " to " + Percent(count.highest()) + ")";
    if (count.errors == 0)
        return text + " (below " + Percent(RuleOfThree(count.trials)) + ", rule of 3)";
    return text + " (" + Percent(count.rate()) + ")";
}

// The JSON form of a count always carries the exact 95 % interval. The rule-of-3 bound is added
// only when no error was seen in at least one trial, and the hidden count and highest rate only
// when the count is censored.
json CountJson(const ErrorCount& count) {
    RateInterval interval = ClopperPearson(count.errors, count.trials);
    json j = {{"errors", count.errors},
              {"trials", count.trials},
              {"rate", count.rate()},
              {"interval95", {interval.low, interval.high}}};
    if (count.errors == 0 && count.trials > 0)
        j["ruleOfThree"] = RuleOfThree(count.trials);
    if (count.censored()) {
        j["hidden"] = count.unknown;
        j["highest"] = count.highest();
    }
    return j;
}

json RatesJson(const ErrorRates& r) {
    return {{"threshold", r.threshold}, {"fte", CountJson(r.fte)},
            {"fta", CountJson(r.fta)},  {"fnmr", CountJson(r.fnmr)},
            {"fmr", CountJson(r.fmr)},  {"samePersonFmr", CountJson(r.samePersonFmr)}};
}

json LevelJson(const LevelRates& l) {
    // The rates are built first so that only their fnmr, fmr and samePersonFmr entries are kept in
    // the level's object; their threshold, fte and fta are dropped.
    json j = RatesJson(l.rates);
    // A negative atMost is written as null rather than as a number.
    j = {{"level", l.level},
         {"thresholdAtLeast", l.bracket.atLeast},
         {"thresholdAtMost", l.bracket.atMost < 0 ? json(nullptr) : json(l.bracket.atMost)},
         {"ratesAt", l.threshold},
         {"ranges", l.ranges},
         {"note", l.note},
         {"fnmr", j["fnmr"]},
         {"fmr", j["fmr"]},
         {"samePersonFmr", j["samePersonFmr"]}};
    return j;
}

bool Write(const std::string& folder, const std::string& name, const std::string& text,
           std::string* error) {
    return ReplaceTextFile(InFolder(folder, name), text, error, true);
}

}  // namespace

// The texts array in WriteCampaignOutputs is indexed together with this list, so a file added here
// needs its text at the same place there.
const std::vector<std::string>& CampaignOutputFiles() {
    // In the order WriteCampaignOutputs writes them.
    static const std::vector<std::string> names = {"genuine.txt",     "impostor.txt",
                                                   "scores-4col.txt", "scores.csv",
                                                   "campaign.json",   "report.html"};
    return names;
}

int CensoringOf(const CampaignScores& scores) {
    // Uses whole-number arithmetic for the 9-in-10 test: 30 comparisons with 27 zeros give 270 >=
    // 270 and count as hidden. The lowest score above 0 is taken over impostor and acquired
    // genuine scores alike, so a lowest of 12 gives 12. If every score is 0, the result is 0 even
    // when the scores are hidden.
    size_t zeros = 0;
    int lowest = 0;
    for (const ImpostorComparison& c : scores.impostor) {
        zeros += c.score == 0;
        if (c.score > 0 && (lowest == 0 || c.score < lowest))
            lowest = c.score;
    }
    for (const GenuineAttempt& a : scores.genuine) {
        if (a.acquired && a.score > 0 && (lowest == 0 || a.score < lowest))
            lowest = a.score;
    }
    bool hidden = scores.impostor.size() >= 20 && zeros * 10 >= scores.impostor.size() * 9;
    return hidden && lowest > 0 ? lowest : 0;
}

CampaignScores ScoresOfStore(const CampaignStore& store) {
    CampaignScores scores;
    // Maps each attempt number to its finger, because a comparison records only its attempt and
    // needs its probe finger. A comparison whose attempt is not in the store gets finger 0 from
    // the map's default.
    std::map<int, int> fingerOfAttempt;
    for (const StoredFinger& f : store.fingers())
        scores.fingers.push_back({f.finger, f.person, f.enrolled});
    for (const StoredAttempt& a : store.attempts()) {
        scores.genuine.push_back({a.finger, a.acquired, a.score});
        fingerOfAttempt[a.attempt] = a.finger;
    }
    for (const StoredComparison& c : store.comparisons())
        scores.impostor.push_back({fingerOfAttempt[c.attempt], c.templateFinger, c.score});
    // Censoring is set last because it reads the filled genuine and impostor lists.
    scores.censoredBelow = CensoringOf(scores);
    return scores;
}

std::vector<LevelRates> LevelRatesOf(const CampaignScores& scores,
                                     const std::map<std::string, std::string>& settings) {
    std::vector<LevelRates> levels;
    // A missing setting reads as an empty string, which std::atoi turns into 0.
    auto value = [&](const std::string& name) {
        auto found = settings.find(name);
        return found == settings.end() ? std::string() : found->second;
    };
    // The level the scores were recorded at: the one set, or the module's own.
    int campaignLevel = std::atoi(value("level").c_str());
    // A missing or 0 level setting falls back to level_before; when both are missing,
    // campaignLevel stays 0.
    if (campaignLevel == 0)
        campaignLevel = std::atoi(value("level_before").c_str());
    for (int level = LOWEST_SECURITY_LEVEL; level <= HIGHEST_SECURITY_LEVEL; ++level) {
        ThresholdBracket bracket;
        // Only levels whose levelN_threshold setting parses as a bracket get rates
        // (level3_threshold for level 3). The others are skipped, so the result may be empty or
        // have gaps.
        if (ParseBracket(value("level" + std::to_string(level) + "_threshold"), &bracket))
            levels.push_back(RatesAtLevel(scores, level, bracket, campaignLevel));
    }
    return levels;
}

bool WriteCampaignOutputs(const CampaignStore& store, const std::string& folder,
                          CampaignSummary* summary, std::string* error) {
    CampaignScores scores = ScoresOfStore(store);
    std::map<std::string, std::string> settings = store.settings();
    // The rates, the per-finger errors and the summary line all use this fixed match threshold,
    // not a level's learned one.
    int threshold = MATCH_SCORE_THRESHOLD;
    std::vector<StoredAttempt> attempts = store.attempts();
    std::vector<StoredComparison> comparisons = store.comparisons();

    std::string genuineText, impostorText, fourColumns,
        csv = "kind,attempt,probe_finger,template_finger,same_person,condition,acquired,score\n";
    // These pointers point into the local attempts vector. That vector is not changed afterwards,
    // so the pointers stay valid while the comparisons are written.
    std::map<int, const StoredAttempt*> byNumber;
    for (const StoredAttempt& a : attempts) {
        byNumber[a.attempt] = &a;
        std::string finger = std::to_string(a.finger);
        // Genuine rows leave same_person empty. An attempt that was not acquired gets 0 in
        // acquired and an empty score, and it is left out of genuine.txt and the 4-column file.
        csv += "genuine," + std::to_string(a.attempt) + "," + finger + "," + finger + ",," +
               a.condition + "," + (a.acquired ? "1" : "0") + "," +
               (a.acquired ? std::to_string(a.score) : "") + "\n";
        if (!a.acquired)
            continue;
        genuineText += std::to_string(a.score) + "\n";
        // A genuine 4-column line names the same finger as both claimed and real identity, with
        // the attempt as label.
        fourColumns += "finger" + finger + " finger" + finger + " attempt" +
                       std::to_string(a.attempt) + " " + std::to_string(a.score) + "\n";
    }
    for (const StoredComparison& c : comparisons) {
        // operator[] gives a null pointer for a comparison whose attempt is not among the stored
        // attempts, and such a comparison is skipped in every output.
        const StoredAttempt* a = byNumber[c.attempt];
        if (!a)
            continue;
        bool same = SamePerson(scores, a->finger, c.templateFinger);
        csv += "impostor," + std::to_string(c.attempt) + "," + std::to_string(a->finger) + "," +
               std::to_string(c.templateFinger) + "," + (same ? "1" : "0") + "," + a->condition +
               ",1," + std::to_string(c.score) + "\n";
        // Same-person comparisons stay in the CSV with same_person 1, but are kept out of
        // impostor.txt and the 4-column file.
        if (same)
            continue;
        impostorText += std::to_string(c.score) + "\n";
        // An impostor line has the template's finger as claimed identity and the probe's finger as
        // real identity.
        fourColumns += "finger" + std::to_string(c.templateFinger) + " finger" +
                       std::to_string(a->finger) + " attempt" + std::to_string(c.attempt) + " " +
                       std::to_string(c.score) + "\n";
    }

    ErrorRates at = RatesAt(scores, threshold);
    EqualErrorRate eer = FindEqualErrorRate(scores);
    json curve = json::array();
    for (const ErrorRates& r : RateCurve(scores))
        curve.push_back(RatesJson(r));
    json fingers = json::array();
    for (const FingerErrors& f : FingerBreakdown(scores, threshold)) {
        fingers.push_back({{"finger", f.finger},
                           {"enrolled", f.enrolled},
                           {"attempts", f.attempts},
                           {"failedToAcquire", f.failedToAcquire},
                           {"falseNonMatches", f.falseNonMatches},
                           {"probeFalseMatches", f.probeFalseMatches},
                           {"templateFalseMatches", f.templateFalseMatches}});
    }
    std::vector<LevelRates> levelRates = LevelRatesOf(scores, settings);
    json levels = json::array();
    for (const LevelRates& l : levelRates)
        levels.push_back(LevelJson(l));
    json checklist = json::object();
    for (const auto& item : CampaignChecklist(scores, settings))
        checklist[item.first] = item.second.empty() ? json(nullptr) : json(item.second);
    // complete is true only once a slots_restored setting has been stored. censored is true
    // exactly when censoredBelow is above 0. eer holds the rate and threshold when reached,
    // otherwise reached false with the reason.
    json document = {
        {"report", "quorvel-campaign"},
        {"complete", settings.count("slots_restored") > 0},
        {"settings", settings},
        {"threshold", threshold},
        {"atThreshold", RatesJson(at)},
        {"censored", scores.censoredBelow > 0},
        {"censoredBelow", scores.censoredBelow},
        {"eer", eer.reached ? json({{"rate", eer.rate}, {"threshold", eer.threshold}})
                            : json({{"reached", false}, {"why", eer.why}})},
        {"fingers", fingers},
        {"levels", levels},
        {"curve", curve},
        {"checklist", checklist},
    };
    // Each text's place matches its file name in CampaignOutputFiles; the JSON is indented by two
    // spaces and ends with a newline.
    const std::string texts[] = {genuineText,
                                 impostorText,
                                 fourColumns,
                                 csv,
                                 document.dump(2) + "\n",
                                 CampaignReportHtml(scores, settings, threshold, levelRates)};
    // Writing stops at the first failure: the files written before it stay in place and the
    // summary is left untouched.
    for (size_t i = 0; i < CampaignOutputFiles().size(); ++i) {
        if (!Write(folder, CampaignOutputFiles()[i], texts[i], error))
            return false;
    }
    summary->threshold = threshold;
    summary->line = "at threshold " + std::to_string(threshold) + ": FNMR " + Said(at.fnmr) +
                    ", FMR " + Said(at.fmr) + ", FTA " + Said(at.fta) + ", FTE " + Said(at.fte);
    if (!levelRates.empty()) {
        summary->line += "; FNMR / FMR at security level";
        // The first level is preceded by a space and each later one by a comma, as in "at security
        // level 1: 4.00 % / 0.00 %, 2: 6.00 % / 0.00 % or more". "or more" is appended for a level
        // whose ranges flag is set.
        for (const LevelRates& l : levelRates)
            summary->line += std::string(l.level == levelRates.front().level ? " " : ", ") +
                             std::to_string(l.level) + ": " + Percent(l.rates.fnmr.rate()) + " / " +
                             Percent(l.rates.fmr.rate()) + (l.ranges ? " or more" : "");
    }
    if (scores.censoredBelow > 0)
        summary->line += "; the module hides its scores below " +
                         std::to_string(scores.censoredBelow) + ": the curve is censored there";
    return true;
}
