/*
 * Finds the equal error rate by walking the rate curve from the lowest threshold to where FNMR
 * stops being below FMR, then taking whichever of the two neighbouring steps has the smaller gap.
 * It refuses an answer, filling `why`, when a kind of score is missing, when the crossing falls
 * where hidden scores make a rate uncertain, or when the scores do not overlap at all.
 */
#include "cli/campaign/equal_error_rate.h"

#include <cmath>
#include <vector>

#include "cli/campaign/error_rates.h"

EqualErrorRate FindEqualErrorRate(const CampaignScores& scores) {
    EqualErrorRate eer;
    std::vector<ErrorRates> curve = RateCurve(scores);
    // RateSteps always holds 0, so the curve has a first step; trial counts are the same at every
    // threshold, so the first step tells whether any scores exist.
    if (curve.front().fnmr.trials == 0 || curve.front().fmr.trials == 0) {
        eer.why = "there are no genuine scores or no impostor scores";
        return eer;
    }
    // FNMR - FMR rises with the threshold: the rates cross between the last step where it is
    // below 0 and the first where it is not.
    size_t crossing = 0;
    // Censored steps are passed over as if below the crossing, so the crossing found is the first
    // step whose rates are both known and FNMR is at least FMR.
    while (crossing < curve.size() &&
           (curve[crossing].fnmr.censored() || curve[crossing].fmr.censored() ||
            curve[crossing].fnmr.rate() < curve[crossing].fmr.rate()))
        ++crossing;
    auto gap = [&](size_t i) { return std::fabs(curve[i].fnmr.rate() - curve[i].fmr.rate()); };
    size_t closest = crossing;
    // When the rates never cross, the last step is taken; on a tie the crossing step wins.
    // Example: FNMR 0.02, FMR 0.03 (gap 0.01) then FNMR 0.05, FMR 0.01 (gap 0.04) picks the first,
    // giving an EER of 0.025.
    if (crossing > 0 && (crossing == curve.size() || gap(crossing - 1) < gap(crossing)))
        closest = crossing - 1;
    const ErrorRates& at = curve[closest];
    if (at.fnmr.censored() || at.fmr.censored() ||
        (crossing > 0 &&
         (curve[crossing - 1].fnmr.censored() || curve[crossing - 1].fmr.censored()))) {
        eer.why = "the rates cross below " + std::to_string(scores.censoredBelow) +
                  ", where the module hides its scores";
        return eer;
    }
    eer.threshold = at.threshold;
    // At this threshold no genuine score falls below and no impostor score reaches it; the
    // threshold is kept but the rate is not claimed.
    if (at.fnmr.errors == 0 && at.fmr.errors == 0) {
        eer.why =
            "the genuine and impostor scores do not overlap: no error either way at threshold " +
            std::to_string(at.threshold) + ", so the EER is below what " +
            std::to_string(at.fnmr.trials) + " genuine and " + std::to_string(at.fmr.trials) +
            " impostor scores can show";
        return eer;
    }
    eer.reached = true;
    eer.rate = (at.fnmr.rate() + at.fmr.rate()) / 2;
    return eer;
}
