/*
 * Turns records into a YieldReport for a time window. ComputeYield orders the records by start and
 * groups every non-ERROR record under its unit's label over all time. It counts records, slot
 * outcomes, failed steps and errors only for records inside the window, and CountUnits derives the
 * unit yields from the grouped attempts. CountUnits then runs again for each day, with the window
 * narrowed to that day. ParseWindowBound turns user text into bounds for the string comparisons
 * used here.
 */
#include "cli/records/record_yield.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// ERROR records are neither first attempts nor retests; they count only in the record, error and
// slot totals.
bool IsAttempt(const UnitRecord& record) {
    return record.outcome != UnitOutcome::Error;
}

// The unit yields of the attempts in window: first pass by the first attempt ever.
void CountUnits(const std::map<std::string, std::vector<const UnitRecord*>>& attempts,
                const YieldWindow& window, Ratio* firstPass, Ratio* retest, Ratio* final) {
    // Example: a unit failed, failed again and then passed on three days, with only the third day
    // in the window. First pass is 0 of 1, because the first try ever failed; final is 1 of 1 from
    // the last try in the window; retest is 1 of 1.
    for (const auto& unit : attempts) {
        const std::vector<const UnitRecord*>& tries = unit.second;
        std::vector<const UnitRecord*> inWindow;
        for (const UnitRecord* attempt : tries)
            if (window.contains(attempt->started))
                inWindow.push_back(attempt);
        if (inWindow.empty())
            continue;
        bool firstPassed = tries.front()->outcome == UnitOutcome::Pass;
        ++firstPass->total;
        firstPass->passed += firstPassed ? 1 : 0;
        ++final->total;
        final->passed += inWindow.back()->outcome == UnitOutcome::Pass ? 1 : 0;
        if (firstPassed)
            continue;
        // The retests in the window: every attempt after the first.
        bool retested = false;
        bool retestPassed = false;
        for (const UnitRecord* attempt : inWindow) {
            // The first attempt ever is skipped if it falls inside the window; every other attempt
            // in the window counts as a retest.
            if (attempt == tries.front())
                continue;
            retested = true;
            retestPassed = retestPassed || attempt->outcome == UnitOutcome::Pass;
        }
        if (retested) {
            ++retest->total;
            retest->passed += retestPassed ? 1 : 0;
        }
    }
}

}  // namespace

YieldReport ComputeYield(const std::vector<UnitRecord>& records, const YieldWindow& window) {
    std::vector<const UnitRecord*> ordered;
    for (const UnitRecord& record : records)
        ordered.push_back(&record);
    // Starts are compared as strings. The stable sort keeps the input order for records with equal
    // starts.
    std::stable_sort(ordered.begin(), ordered.end(), [](const UnitRecord* a, const UnitRecord* b) {
        return a->started < b->started;
    });

    std::map<std::string, std::vector<const UnitRecord*>> attempts;  // by label, in order
    std::map<std::string, SlotCount> slots;
    std::map<std::string, size_t> steps;
    std::map<std::string, size_t> dayErrors;
    YieldReport report;
    for (const UnitRecord* record : ordered) {
        // Attempts are collected before the window check, so CountUnits can see a unit's first
        // attempt even when it came before the window.
        if (IsAttempt(*record))
            attempts[record->label].push_back(record);
        if (!window.contains(record->started))
            continue;
        ++report.records;
        SlotCount& slot = slots[record->slot];
        slot.slot = record->slot;
        switch (record->outcome) {
            case UnitOutcome::Pass:
                ++slot.pass;
                break;
            case UnitOutcome::Fail:
                ++slot.fail;
                // A FAIL with no failed step is counted under "?".
                ++steps[record->failedStep.empty() ? "?" : record->failedStep];
                break;
            case UnitOutcome::Error:
                ++slot.error;
                ++report.errors;
                // The first 10 characters are used as the day key, the same key the per-day loop
                // below uses.
                ++dayErrors[record->started.substr(0, 10)];
                break;
        }
    }
    CountUnits(attempts, window, &report.firstPass, &report.retest, &report.final);

    for (const auto& slot : slots)
        report.slots.push_back(slot.second);
    // Slots are sorted worst first by FAIL plus ERROR, and steps by fail count. Ties keep the
    // maps' order by name.
    std::stable_sort(
        report.slots.begin(), report.slots.end(),
        [](const SlotCount& a, const SlotCount& b) { return a.fail + a.error > b.fail + b.error; });
    for (const auto& step : steps)
        report.steps.push_back({step.first, step.second});
    std::stable_sort(report.steps.begin(), report.steps.end(),
                     [](const StepCount& a, const StepCount& b) { return a.fail > b.fail; });

    // Each day with records in the window, counted as a window of its own within it.
    std::map<std::string, bool> days;
    for (const UnitRecord* record : ordered)
        if (window.contains(record->started))
            days[record->started.substr(0, 10)] = true;
    for (const auto& day : days) {
        // "T99" sorts above any time of that day, so the day's window covers the whole day. The
        // window is then clipped to the outer window's bounds.
        YieldWindow one{day.first, day.first + "T99"};  // every time of that day sorts below
        if (!window.from.empty() && window.from > one.from)
            one.from = window.from;
        if (!window.to.empty() && window.to < one.to)
            one.to = window.to;
        DayYield yield;
        yield.day = day.first;
        Ratio retest;
        // DayYield has no retest ratio, so the day's retest count goes into a local and is
        // dropped.
        CountUnits(attempts, one, &yield.firstPass, &retest, &yield.final);
        yield.errors = dayErrors[day.first];
        report.days.push_back(yield);
    }
    return report;
}

// A bare day is accepted as it is and, as an end bound, gets "T99" appended so it covers the whole
// day. A full time of 20 characters loses its trailing Z, leaving 19 characters.
bool ParseWindowBound(const std::string& text, bool end, std::string* bound, std::string* error) {
    // Checks count digits starting at from, and fails rather than reading past the end of text.
    auto digits = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    };
    bool date = text.size() >= 10 && digits(0, 4) && text[4] == '-' && digits(5, 2) &&
                text[7] == '-' && digits(8, 2);
    if (date && text.size() == 10) {
        // A day: from its start, or to its end.
        *bound = end ? text + "T99" : text;
        return true;
    }
    if (date && text.size() == 20 && text[10] == 'T' && digits(11, 2) && text[13] == ':' &&
        digits(14, 2) && text[16] == ':' && digits(17, 2) && text[19] == 'Z') {
        *bound = text.substr(0, 19);
        return true;
    }
    *error = "'" + text + "' is not a UTC day (2026-12-13) or time (2026-12-13T08:00:00Z)";
    return false;
}
