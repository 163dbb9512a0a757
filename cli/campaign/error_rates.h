#pragma once
// The error rates of a campaign at a threshold: failure to enrol (FTE), failure to acquire (FTA),
// false non-match (FNMR) and false match (FMR), each as errors among trials. A score at the
// threshold is a match: a genuine score equal to it is no error, an impostor score equal to it is
// a false match.
//
// Where the module hid scores below its threshold (CampaignScores::censoredBelow), a threshold
// under that leaves the hidden scores on an unknown side: they are counted as unknown, and the
// rate lies between errors / trials and (errors + unknown) / trials.
#include <vector>

#include "cli/campaign/campaign_scores.h"

struct ErrorCount {
    long long errors = 0;
    long long trials = 0;
    long long unknown = 0;  // trials that may or may not be errors

    double rate() const;     // errors / trials; 0 without trials
    double highest() const;  // (errors + unknown) / trials; 0 without trials
    bool censored() const { return unknown > 0; }
};

struct ErrorRates {
    int threshold = 0;
    ErrorCount fte;   // fingers that failed to enrol, of all fingers
    ErrorCount fta;   // genuine attempts that failed to acquire, of all genuine attempts
    ErrorCount fnmr;  // acquired genuine attempts that scored below the threshold
    ErrorCount fmr;   // comparisons of different persons' fingers that scored at or above it
    // The same between two fingers of one person, kept apart from the FMR.
    ErrorCount samePersonFmr;
};

ErrorRates RatesAt(const CampaignScores& scores, int threshold);

// The thresholds at which a rate changes, ascending: 0, one above every score, and the threshold
// under which scores were hidden. Between two of them the rates stay as at the lower one.
std::vector<int> RateSteps(const CampaignScores& scores);

// The rates at every threshold of RateSteps.
std::vector<ErrorRates> RateCurve(const CampaignScores& scores);
