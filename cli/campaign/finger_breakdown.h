#pragma once
// Which fingers cause the errors at a threshold: for each finger its failures to acquire, its false
// non-matches, and the false matches it took part in, as the attempt compared (probe) or as the
// template compared against. Only errors that the scores show for certain are counted: below the
// threshold under which a module hid its scores, a hidden score is no error here.
#include <vector>

#include "cli/campaign/campaign_scores.h"

struct FingerErrors {
    int finger = 0;
    bool enrolled = false;
    long long attempts = 0;             // its genuine attempts
    long long failedToAcquire = 0;      // of those
    long long falseNonMatches = 0;      // of those acquired
    long long probeComparisons = 0;     // its attempts against the other fingers' templates
    long long probeFalseMatches = 0;    // of those
    long long templateComparisons = 0;  // the other fingers' attempts against its template
    long long templateFalseMatches = 0;

    long long errors() const {
        return failedToAcquire + falseNonMatches + probeFalseMatches + templateFalseMatches;
    }
};

// One row per finger of the population (and any other finger that the scores name), the most
// errors first, then by finger number. A failure to enrol counts as one error of its finger.
std::vector<FingerErrors> FingerBreakdown(const CampaignScores& scores, int threshold);
