// Measures the simulated matcher's score distributions, condition by condition, and prints them
// as the Markdown tables of the README: `score_distributions [FINGERS [ATTEMPTS]]`.
//
// Each finger is enrolled as a module enrols it (two normal captures, merged). Each attempt is a
// new capture in the condition, scored against its own finger's template (genuine) and against
// every other finger's (impostor; the impostor attempts are the first three of each finger).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/fingers/templates.h"
#include "sim/module_model.h"

namespace {

using sim::Bytes;
using sim::FingerCondition;

// Rounded nearest-rank on a sorted copy: index = share × (n − 1) + 0.5, truncated. Share 0 gives
// the minimum and 1 the maximum; with 400 scores, 0.05 gives index 20.
int Percentile(std::vector<int> scores, double share) {
    std::sort(scores.begin(), scores.end());
    return scores[static_cast<size_t>(share * static_cast<double>(scores.size() - 1) + 0.5)];
}

// Scores at or above the threshold, and below it.
long AtLeast(const std::vector<int>& scores, int threshold) {
    // The false non-match rate below uses size minus this count, the scores under the threshold.
    return std::count_if(scores.begin(), scores.end(), [&](int s) { return s >= threshold; });
}

std::string Share(long count, size_t of) {
    char text[32];
    // One decimal place, so 2 of 400 prints as "0.5 %".
    std::snprintf(text, sizeof text, "%.1f %%",
                  100.0 * static_cast<double>(count) / static_cast<double>(of));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi returns 0 for text that is not a number, which the check below turns into the usage
    // message.
    uint32_t fingers = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 40;
    uint32_t attempts = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 10;
    // Only the first three attempts per finger, or fewer when attempts is smaller, are also used
    // as impostor attempts.
    const uint32_t impostorAttempts = std::min<uint32_t>(attempts, 3);
    if (fingers < 2 || attempts < 1) {
        std::fprintf(stderr, "usage: score_distributions [FINGERS >= 2 [ATTEMPTS >= 1]]\n");
        return 2;
    }
    std::vector<Bytes> enrolled;
    // enrolled[finger − 1] is each finger's template, merged from its captures 1 and 2.
    for (uint32_t finger = 1; finger <= fingers; ++finger)
        enrolled.push_back(
            sim::MergedTemplate(sim::FingerTemplate(finger, 1), sim::FingerTemplate(finger, 2)));

    std::printf(
        "%u fingers, %u genuine attempts each, %u impostor attempts each against the %u "
        "other fingers\n\n",
        fingers, attempts, impostorAttempts, fingers - 1);
    std::printf(
        "| condition | genuine: min | 5 %% | median | 95 %% | max | impostor: median | "
        "99 %% | max |\n|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::vector<int>> genuineOf, impostorOf;
    for (int c = 0; c < sim::kFingerConditions; ++c) {
        FingerCondition condition = static_cast<FingerCondition>(c);
        std::vector<int> genuine, impostor;
        for (uint32_t finger = 1; finger <= fingers; ++finger) {
            for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
                // Attempt captures are numbered from 10, so they never reuse enrolment captures 1
                // and 2.
                Bytes capture = sim::FingerTemplate(finger, 10 + attempt, condition);
                genuine.push_back(sim::MatchScore(enrolled[finger - 1], capture));
                // Each impostor attempt is scored against all fingers − 1 other templates. With
                // the defaults that is 40 × 3 × 39 = 4680 impostor scores per condition, against
                // 400 genuine ones.
                for (uint32_t other = 1; attempt < impostorAttempts && other <= fingers; ++other) {
                    if (other != finger)
                        impostor.push_back(sim::MatchScore(enrolled[other - 1], capture));
                }
            }
        }
        std::printf("| %s | %d | %d | %d | %d | %d | %d | %d | %d |\n",
                    sim::FingerConditionName(condition), Percentile(genuine, 0),
                    Percentile(genuine, 0.05), Percentile(genuine, 0.5), Percentile(genuine, 0.95),
                    Percentile(genuine, 1), Percentile(impostor, 0.5), Percentile(impostor, 0.99),
                    Percentile(impostor, 1));
        // Each condition's scores are kept for the threshold table printed below.
        genuineOf.push_back(genuine);
        impostorOf.push_back(impostor);
    }

    std::printf("\n| condition |");
    for (int level = 1; level <= sim::kHighestSecurityLevel; ++level)
        std::printf(" level %d (%d): FNMR | FMR |", level, sim::MatchThresholdOf(level));
    std::printf("\n|---|");
    for (int level = 1; level <= sim::kHighestSecurityLevel; ++level)
        std::printf("---|---|");
    std::printf("\n");
    for (int c = 0; c < sim::kFingerConditions; ++c) {
        std::printf("| %s |", sim::FingerConditionName(static_cast<FingerCondition>(c)));
        const std::vector<int>& genuine = genuineOf[static_cast<size_t>(c)];
        const std::vector<int>& impostor = impostorOf[static_cast<size_t>(c)];
        for (int level = 1; level <= sim::kHighestSecurityLevel; ++level) {
            int threshold = sim::MatchThresholdOf(level);
            long falseMatches = AtLeast(impostor, threshold);
            // FNMR is the share of genuine scores below the threshold. FMR is given as a raw count
            // of impostor scores at or above it, out of all impostor scores.
            std::printf(" %s | %ld of %zu |",
                        Share(static_cast<long>(genuine.size()) - AtLeast(genuine, threshold),
                              genuine.size())
                            .c_str(),
                        falseMatches, impostor.size());
        }
        std::printf("\n");
    }
    return 0;
}
