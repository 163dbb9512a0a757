/*
 * Counts a campaign's errors at a threshold and builds the curve of those counts at every
 * threshold where one can change. SideOf places each score on a side of the threshold, or on an
 * unknown side where the module hid it; Count tallies trials, errors and unknowns. RateSteps
 * supplies the thresholds and RateCurve calls RatesAt at each.
 */
#include "cli/campaign/error_rates.h"

#include <algorithm>
#include <map>

namespace {

enum Side { BELOW, AT_OR_ABOVE, UNKNOWN };

// Which side of the threshold a reported score lies on. A hidden score (a 0 from a module that
// hides what is below `censoredBelow`) is somewhere from 0 to censoredBelow - 1.
Side SideOf(int score, int threshold, int censoredBelow) {
    // A hidden score lies somewhere from 0 to censoredBelow - 1. With censoredBelow 40, a
    // threshold of 50 puts it surely below, a threshold of 20 leaves it unknown (it may be 10 or
    // 30), and a threshold of 0 or less always matches.
    if (censoredBelow > 0 && score == 0) {
        if (threshold <= 0)
            return AT_OR_ABOVE;
        return threshold >= censoredBelow ? BELOW : UNKNOWN;
    }
    return score >= threshold ? AT_OR_ABOVE : BELOW;
}

void Count(ErrorCount* count, Side side, Side error) {
    ++count->trials;
    // An unknown side counts as a trial but not an error, so rate() gives the lowest rate and
    // highest() the highest.
    if (side == UNKNOWN) {
        ++count->unknown;
    } else if (side == error) {
        ++count->errors;
    }
}

}  // namespace

double ErrorCount::rate() const {
    return trials > 0 ? static_cast<double>(errors) / static_cast<double>(trials) : 0.0;
}

double ErrorCount::highest() const {
    return trials > 0 ? static_cast<double>(errors + unknown) / static_cast<double>(trials) : 0.0;
}

ErrorRates RatesAt(const CampaignScores& scores, int threshold) {
    ErrorRates rates;
    rates.threshold = threshold;
    for (const CampaignFinger& finger : scores.fingers) {
        ++rates.fte.trials;
        rates.fte.errors += !finger.enrolled;
    }
    for (const GenuineAttempt& attempt : scores.genuine) {
        ++rates.fta.trials;
        // A failure to acquire has no score, so it counts towards FTA only and is left out of the
        // FNMR's trials.
        if (!attempt.acquired) {
            ++rates.fta.errors;
            continue;
        }
        Count(&rates.fnmr, SideOf(attempt.score, threshold, scores.censoredBelow), BELOW);
    }
    std::map<int, int> persons;
    for (const CampaignFinger& finger : scores.fingers)
        persons[finger.finger] = finger.person;
    for (const ImpostorComparison& c : scores.impostor) {
        // A probe finger missing from the population, or of person 0, is never the same person, so
        // its comparison counts in the FMR.
        int person = persons.count(c.probeFinger) ? persons[c.probeFinger] : 0;
        bool samePerson =
            person != 0 && persons.count(c.templateFinger) && persons[c.templateFinger] == person;
        ErrorCount* count = samePerson ? &rates.samePersonFmr : &rates.fmr;
        Count(count, SideOf(c.score, threshold, scores.censoredBelow), AT_OR_ABOVE);
    }
    return rates;
}

std::vector<int> RateSteps(const CampaignScores& scores) {
    std::vector<int> steps{0};
    for (const GenuineAttempt& attempt : scores.genuine) {
        if (attempt.acquired)
            steps.push_back(attempt.score + 1);
    }
    for (const ImpostorComparison& c : scores.impostor)
        steps.push_back(c.score + 1);
    if (scores.censoredBelow > 0)
        steps.push_back(scores.censoredBelow);
    std::sort(steps.begin(), steps.end());
    // Sorted and without repeats, so each threshold is computed once and the curve ascends.
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

std::vector<ErrorRates> RateCurve(const CampaignScores& scores) {
    std::vector<ErrorRates> curve;
    for (int threshold : RateSteps(scores))
        curve.push_back(RatesAt(scores, threshold));
    return curve;
}
