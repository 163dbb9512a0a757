/*
 * Counts, per finger, the errors a campaign's scores show at one threshold, and ranks the fingers
 * by them. One map row per finger gathers its enrolment from the population, its acquisition
 * failures and false non-matches from genuine attempts, and each impostor comparison's false match
 * on both its probe finger and its template finger. The rows then become a vector sorted by error
 * count.
 */
#include "cli/campaign/finger_breakdown.h"

#include <algorithm>
#include <map>

namespace {

// Errors for certain: a hidden score (0 under censoredBelow) is below any threshold at or above
// censoredBelow, and on an unknown side of a lower one.
bool CertainlyBelow(int score, int threshold, int censoredBelow) {
    // With censoredBelow 50, a hidden score counts as below threshold 60 but not as below 40,
    // where it may lie on either side.
    if (censoredBelow > 0 && score == 0)
        return threshold >= censoredBelow;
    return score < threshold;
}

bool CertainlyAtOrAbove(int score, int threshold, int censoredBelow) {
    if (censoredBelow > 0 && score == 0)
        return threshold <= 0;
    return score >= threshold;
}

long long FailedToEnrol(const FingerErrors& row) {
    return row.enrolled ? 0 : 1;
}

}  // namespace

std::vector<FingerErrors> FingerBreakdown(const CampaignScores& scores, int threshold) {
    // The ordered map yields rows by ascending finger, and the stable sort keeps that order among
    // equal error counts.
    std::map<int, FingerErrors> rows;
    auto row = [&](int finger) -> FingerErrors& {
        FingerErrors& r = rows[finger];
        r.finger = finger;
        return r;
    };
    for (const CampaignFinger& finger : scores.fingers)
        row(finger.finger).enrolled = finger.enrolled;
    for (const GenuineAttempt& attempt : scores.genuine) {
        FingerErrors& r = row(attempt.finger);
        ++r.attempts;
        if (!attempt.acquired) {
            ++r.failedToAcquire;
        } else if (CertainlyBelow(attempt.score, threshold, scores.censoredBelow)) {
            ++r.falseNonMatches;
        }
    }
    for (const ImpostorComparison& c : scores.impostor) {
        bool falseMatch = CertainlyAtOrAbove(c.score, threshold, scores.censoredBelow);
        FingerErrors& probe = row(c.probeFinger);
        ++probe.probeComparisons;
        probe.probeFalseMatches += falseMatch;
        FingerErrors& stored = row(c.templateFinger);
        ++stored.templateComparisons;
        stored.templateFalseMatches += falseMatch;
    }
    std::vector<FingerErrors> table;
    for (const auto& entry : rows)
        table.push_back(entry.second);
    std::stable_sort(table.begin(), table.end(), [](const FingerErrors& a, const FingerErrors& b) {
        return a.errors() + FailedToEnrol(a) > b.errors() + FailedToEnrol(b);
    });
    return table;
}
