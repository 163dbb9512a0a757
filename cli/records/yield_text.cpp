/*
 * Renders a YieldReport two ways for the records action: YieldText as labelled lines for a person,
 * and YieldJson as one object that the action stores in dataJson. Both keep the report's own
 * order, so slots and failed checks stay in the order ComputeYield gave them.
 */
#include "cli/records/yield_text.h"

#include <cstdio>

#include "cli/output/json_text.h"

namespace {

std::string Percent(const Ratio& ratio) {
    // No units gives a dash, not 0 %, which would read as every unit failing.
    if (ratio.total == 0)
        return "- (no unit)";
    char text[64];
    // 47 passed of 50 prints "94.0 % (47 of 50 units)".
    std::snprintf(text, sizeof text, "%.1f %% (%zu of %zu units)", ratio.share() * 100,
                  ratio.passed, ratio.total);
    return text;
}

nlohmann::ordered_json RatioJson(const Ratio& ratio) {
    nlohmann::ordered_json json;
    json["passed"] = ratio.passed;
    json["units"] = ratio.total;
    // null when there are no units, matching Percent's dash, while passed and units stay as
    // counts.
    json["yield"] = ratio.total ? nlohmann::ordered_json(ratio.share()) : nullptr;
    return json;
}

}  // namespace

std::string YieldText(const YieldReport& yield) {
    std::string text = "records: " + std::to_string(yield.records) + ", " +
                       std::to_string(yield.errors) + " of them ERROR (the station's)\n";
    text += "first-pass yield: " + Percent(yield.firstPass) + "\n";
    text += "retest yield: " + Percent(yield.retest) + "\n";
    text += "final yield: " + Percent(yield.final) + "\n";
    text += "per slot, worst first (PASS / FAIL / ERROR):\n";
    for (const SlotCount& slot : yield.slots)
        text += "  " + slot.slot + ": " + std::to_string(slot.pass) + " / " +
                std::to_string(slot.fail) + " / " + std::to_string(slot.error) + "\n";
    text += "failed checks, worst first:\n";
    // The failed checks get a "none" line when empty; the slot list gets no such line.
    if (yield.steps.empty())
        text += "  none\n";
    for (const StepCount& step : yield.steps)
        text += "  " + step.step + ": " + std::to_string(step.fail) + "\n";
    text += "per day (first pass; final):\n";
    // A day's ERROR count is added only when it is nonzero.
    for (const DayYield& day : yield.days)
        text += "  " + day.day + ": " + Percent(day.firstPass) + "; " + Percent(day.final) +
                (day.errors ? "; " + std::to_string(day.errors) + " ERROR" : "") + "\n";
    // Every line ends in a newline, the last one too.
    return text;
}

std::string YieldJson(const YieldReport& yield) {
    nlohmann::ordered_json json;
    json["records"] = yield.records;
    json["errors"] = yield.errors;
    json["first_pass"] = RatioJson(yield.firstPass);
    json["retest"] = RatioJson(yield.retest);
    json["final"] = RatioJson(yield.final);
    json["slots"] = nlohmann::ordered_json::array();
    for (const SlotCount& slot : yield.slots)
        json["slots"].push_back(
            {{"slot", slot.slot}, {"pass", slot.pass}, {"fail", slot.fail}, {"error", slot.error}});
    json["failed_checks"] = nlohmann::ordered_json::array();
    for (const StepCount& step : yield.steps)
        json["failed_checks"].push_back({{"check", step.step}, {"fail", step.fail}});
    json["days"] = nlohmann::ordered_json::array();
    for (const DayYield& day : yield.days)
        json["days"].push_back({{"day", day.day},
                                {"first_pass", RatioJson(day.firstPass)},
                                {"final", RatioJson(day.final)},
                                {"errors", day.errors}});
    return JsonText(json);
}
