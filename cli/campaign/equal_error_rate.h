#pragma once
// The equal error rate: where the false non-match rate, which rises with the threshold, meets the
// false match rate, which falls. On measured scores both move in steps; the EER is taken at the
// step where they are closest, as the mean of the two there.
#include <string>

#include "cli/campaign/campaign_scores.h"

struct EqualErrorRate {
    // The data reach the EER: both kinds of score were measured, the rates cross where the scores
    // can be seen, and they cross with errors (two sets of scores that do not overlap only say
    // that the EER is below what this many trials can show).
    bool reached = false;
    double rate = 0;
    int threshold = 0;  // the step where the rates are closest
    std::string why;    // when not reached: why, in a sentence for the report
};

EqualErrorRate FindEqualErrorRate(const CampaignScores& scores);
