#include "cli/campaign/level_thresholds.h"

#include <cstdio>

bool BisectThreshold(const std::vector<int>& scores, const std::function<int(int)>& accepts,
                     ThresholdBracket* bracket, int* comparisons) {
    // The first accepted score lies in [low, high); high == size: none is accepted.
    size_t low = 0, high = scores.size();
    int runs = 0;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int accepted = accepts(scores[middle]);
        ++runs;
        if (accepted < 0)
            return false;
        if (accepted) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    if (comparisons)
        *comparisons = runs;
    bracket->atLeast = low == 0 ? 0 : scores[low - 1] + 1;
    bracket->atMost = low == scores.size() ? -1 : scores[low];
    return true;
}

std::string BracketText(const ThresholdBracket& bracket) {
    return std::to_string(bracket.atLeast) + " " + std::to_string(bracket.atMost);
}

bool ParseBracket(const std::string& text, ThresholdBracket* bracket) {
    return std::sscanf(text.c_str(), "%d %d", &bracket->atLeast, &bracket->atMost) == 2;
}

LevelRates RatesAtLevel(const CampaignScores& scores, int level, const ThresholdBracket& bracket,
                        int campaignLevel) {
    LevelRates r;
    r.level = level;
    r.bracket = bracket;
    r.threshold = bracket.atMost >= 0 ? bracket.atMost : bracket.atLeast;
    std::string range =
        bracket.atMost < 0
            ? "above " + std::to_string(bracket.atLeast - 1) + ", every recorded score was refused"
            : "from " + std::to_string(bracket.atLeast) + " to " + std::to_string(bracket.atMost);
    r.note = "threshold " + range;
    int hiddenBelow = scores.censoredBelow;
    // The level's threshold may lie under the lowest score the module showed: the hidden scores
    // may then fall on either side. Not at the campaign's own level, which hid exactly those under
    // its threshold, nor at a stricter one, whose threshold is no lower.
    if (hiddenBelow > 0 && level < campaignLevel && bracket.atLeast < hiddenBelow) {
        r.ranges = true;
        r.threshold = bracket.atLeast > 0 ? bracket.atLeast : 1;
        r.note += "; the module hid its scores below " + std::to_string(hiddenBelow) +
                  ", so no bound under that can be told, and the rates are ranges";
    }
    r.rates = RatesAt(scores, r.threshold);
    return r;
}
