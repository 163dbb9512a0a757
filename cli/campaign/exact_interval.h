#pragma once
// Confidence in a rate measured as errors among trials.

struct RateInterval {
    double low = 0, high = 1;
};

// The exact (Clopper-Pearson) two-sided interval at `confidence` (0.95 for 95 %) for a rate of
// `errors` in `trials`: the rates under which a count as low as `errors`, or as high, would come
// with probability (1 - confidence) / 2. Without trials it is 0 to 1.
RateInterval ClopperPearson(long long errors, long long trials, double confidence = 0.95);

// The rule of 3: with no error in `trials` independent trials, the rate lies below 3 / trials
// with 95 % confidence (one-sided; the exact bound is 1 - 0.05^(1 / trials)). 1 without trials.
double RuleOfThree(long long trials);
