/*
 * Computes exact binomial confidence bounds for an error rate. ClopperPearson turns each bound
 * into an inverse of the regularised incomplete beta function. InverseBeta bisects on
 * RegularisedBeta, which evaluates BetaFraction either directly or through the symmetry I_x(a, b)
 * = 1 - I_(1-x)(b, a), so the continued fraction is always taken on the side where it converges
 * fast.
 */
#include "cli/campaign/exact_interval.h"

#include <algorithm>
#include <cmath>

namespace {

// The regularised incomplete beta function I_x(a, b) for x where its continued fraction converges
// fast (x < (a + 1) / (a + b + 2)), by the modified Lentz method.
double BetaFraction(double a, double b, double x) {
    const double tiny = 1e-300, epsilon = 1e-15;
    double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::fabs(d) < tiny)
        d = tiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= 100000; ++m) {
        double m2 = 2.0 * m;
        double even = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
        d = 1.0 + even * d;
        c = 1.0 + even / c;
        d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
        c = std::fabs(c) < tiny ? tiny : c;
        h *= d * c;
        double odd = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
        d = 1.0 + odd * d;
        c = 1.0 + odd / c;
        d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
        c = std::fabs(c) < tiny ? tiny : c;
        double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < epsilon)
            break;
    }
    // The continued fraction gives I_x only after scaling by x^a (1-x)^b / (a B(a, b)); working
    // through logs of gamma keeps large a and b from overflowing.
    double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                            b * std::log1p(-x));
    return front * h / a;
}

double RegularisedBeta(double a, double b, double x) {
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    if (x < (a + 1.0) / (a + b + 2.0))
        return BetaFraction(a, b, x);
    return 1.0 - BetaFraction(b, a, 1.0 - x);
}

// The x at which I_x(a, b) = p, by bisection: I_x rises with x from 0 to 1.
double InverseBeta(double p, double a, double b) {
    double low = 0.0, high = 1.0;
    // Stops after 200 halvings or once the bracket is narrower than 1e-15 relative to its upper
    // end, whichever comes first.
    for (int i = 0; i < 200 && high - low > 1e-15 * std::max(high, 1e-300); ++i) {
        double middle = 0.5 * (low + high);
        (RegularisedBeta(a, b, middle) < p ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

}  // namespace

RateInterval ClopperPearson(long long errors, long long trials, double confidence) {
    RateInterval interval;
    if (trials <= 0 || errors < 0 || errors > trials)
        return interval;
    // At 0.95 each tail gets 0.025. With 0 errors the low bound stays 0, and with errors equal to
    // trials the high bound stays 1, because the beta parameter k or n - k would be 0 there.
    double tail = (1.0 - confidence) / 2.0;
    double k = static_cast<double>(errors), n = static_cast<double>(trials);
    if (errors > 0)
        interval.low = InverseBeta(tail, k, n - k + 1.0);
    if (errors < trials)
        interval.high = InverseBeta(1.0 - tail, k + 1.0, n - k);
    return interval;
}

double RuleOfThree(long long trials) {
    // For 300 trials the bound is 0.01; below 3 trials, 3 / trials exceeds 1 and is capped to 1.
    return trials > 0 ? std::min(1.0, 3.0 / static_cast<double>(trials)) : 1.0;
}
