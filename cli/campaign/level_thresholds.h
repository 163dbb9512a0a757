#pragma once
// The threshold of each security level, learned from the module itself: the host is never told
// it. A comparison the campaign recorded with score s is run again at the level; accepted means
// the threshold is at most s, refused that it is above s. Bisection over the distinct recorded
// scores brackets the threshold between two neighbouring scores in about log2(distinct scores)
// comparisons, and any threshold in that bracket sorts every recorded score the same way: the
// rates at the bracket are exact.
#include <functional>
#include <string>
#include <vector>

#include "cli/campaign/campaign_scores.h"
#include "cli/campaign/error_rates.h"
#include "commands/module_commands.h"

// The threshold lies in [atLeast, atMost]; atMost is -1 when every recorded score was refused
// (the threshold is above them all).
struct ThresholdBracket {
    int atLeast = 0;
    int atMost = -1;
};

// Bisection over `scores` (ascending, distinct). accepts(score) runs a comparison recorded with
// that score again: 1 accepted, 0 refused, -1 a failure (then false). comparisons counts the runs.
bool BisectThreshold(const std::vector<int>& scores, const std::function<int(int)>& accepts,
                     ThresholdBracket* bracket, int* comparisons = nullptr);

// "atLeast atMost", as the store keeps a bracket, and back.
std::string BracketText(const ThresholdBracket& bracket);
bool ParseBracket(const std::string& text, ThresholdBracket* bracket);

// The rates at one security level.
struct LevelRates {
    int level = 0;
    ThresholdBracket bracket;
    // The threshold the rates are taken at: any in the bracket gives them.
    int threshold = 0;
    ErrorRates rates;
    // Where the module hid its low scores and this level's threshold may lie among them: the
    // hidden scores are on an unknown side, and the rates are ranges.
    bool ranges = false;
    std::string note;  // what the bracket tells and what it cannot
};

// `campaignLevel` is the level the scores were recorded at: a module that hides its scores hides
// those below that level's threshold, so there, and at every stricter level, they are known to be
// below.
LevelRates RatesAtLevel(const CampaignScores& scores, int level, const ThresholdBracket& bracket,
                        int campaignLevel);
