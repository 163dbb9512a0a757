#include "cli/campaign/campaign_plan.h"

#include <cmath>

long long TrialsForClaim(double rate) {
    if (!(rate > 0.0) || rate >= 1.0)
        return 3;
    long long trials = static_cast<long long>(std::ceil(3.0 / rate));
    // 3 / p may land a hair above a whole number in floating point.
    while (trials > 1 && 3.0 / static_cast<double>(trials - 1) <= rate)
        --trials;
    return trials;
}

long long ImpostorComparisonsOf(int fingers, int attemptsPerFinger) {
    if (fingers < 2 || attemptsPerFinger < 1)
        return 0;
    return static_cast<long long>(fingers) * attemptsPerFinger * (fingers - 1);
}

int FingersForImpostorComparisons(long long comparisons, int attemptsPerFinger) {
    if (attemptsPerFinger < 1)
        return 0;
    // F (F - 1) M >= n: start from the root of the quadratic and step to the least F.
    double m = attemptsPerFinger;
    int fingers = static_cast<int>(std::ceil(0.5 + std::sqrt(0.25 + comparisons / m)));
    if (fingers < 2)
        fingers = 2;
    while (fingers > 2 && ImpostorComparisonsOf(fingers - 1, attemptsPerFinger) >= comparisons)
        --fingers;
    while (ImpostorComparisonsOf(fingers, attemptsPerFinger) < comparisons)
        ++fingers;
    return fingers;
}

int FingersForGenuineAttempts(long long attempts, int attemptsPerFinger) {
    if (attemptsPerFinger < 1)
        return 0;
    long long fingers = (attempts + attemptsPerFinger - 1) / attemptsPerFinger;
    return static_cast<int>(fingers < 1 ? 1 : fingers);
}
