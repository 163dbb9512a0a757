// The figures of a campaign on small score sets worked out by hand: rates at thresholds (ties
// included), censored scores, the exact intervals and the rule of 3, the EER, the errors per
// finger, and the planner's arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/campaign/campaign_line_time.h"
#include "cli/campaign/campaign_plan.h"
#include "cli/campaign/equal_error_rate.h"
#include "cli/campaign/error_rates.h"
#include "cli/campaign/exact_interval.h"
#include "cli/campaign/finger_breakdown.h"
#include "cli/campaign/level_thresholds.h"
#include "cli/campaign/normal_deviate.h"

namespace {

// Fingers 1 and 2 belong to one person, 3 to another; 4 failed to enrol.
// Genuine: finger 1 scored 120 and 80 and failed once to acquire; finger 2 scored 79, 80, 200;
// finger 3 scored 50 and 90 and failed once: 7 scores, 2 failures to acquire of 9 attempts.
// Impostor: 1 against 3 scored 80, 2 against 3 scored 0, 3 against 1 scored 5, 3 against 2
// scored 81 (different persons); 1 against 2 scored 10 and 2 against 1 scored 79 (one person).
CampaignScores HandSet() {
    CampaignScores s;
    s.fingers = {{1, 1, true}, {2, 1, true}, {3, 2, true}, {4, 3, false}};
    s.genuine = {{1, true, 120}, {1, true, 80}, {1, false, 0}, {2, true, 79}, {2, true, 80},
                 {2, true, 200}, {3, true, 50}, {3, false, 0}, {3, true, 90}};
    s.impostor = {{1, 3, 80}, {2, 3, 0}, {3, 1, 5}, {3, 2, 81}, {1, 2, 10}, {2, 1, 79}};
    return s;
}

struct Count {
    long long errors, trials, unknown;
};

void ExpectCount(const ErrorCount& actual, Count expected, const char* what, int threshold) {
    EXPECT_EQ(actual.errors, expected.errors) << what << " at " << threshold;
    EXPECT_EQ(actual.trials, expected.trials) << what << " at " << threshold;
    EXPECT_EQ(actual.unknown, expected.unknown) << what << " at " << threshold;
}

TEST(CampaignRates, CountEveryErrorAtEachThresholdWithTiesAsMatches) {
    struct Row {
        int threshold;
        Count fnmr, fmr, samePerson;
    } rows[] = {
        // Below every score: every impostor comparison is a false match.
        {0, {0, 7, 0}, {4, 4, 0}, {2, 2, 0}},
        // At 79: the genuine 79 is a match; the same-person 79 a false match.
        {79, {1, 7, 0}, {2, 4, 0}, {1, 2, 0}},
        // At 80: both genuine 80s match; the impostor 80 is a false match.
        {80, {2, 7, 0}, {2, 4, 0}, {0, 2, 0}},
        {81, {4, 7, 0}, {1, 4, 0}, {0, 2, 0}},
        {82, {4, 7, 0}, {0, 4, 0}, {0, 2, 0}},
        // Above every score: every genuine score falls short.
        {201, {7, 7, 0}, {0, 4, 0}, {0, 2, 0}},
    };
    CampaignScores scores = HandSet();
    for (const Row& row : rows) {
        ErrorRates rates = RatesAt(scores, row.threshold);
        EXPECT_EQ(rates.threshold, row.threshold);
        ExpectCount(rates.fte, {1, 4, 0}, "FTE", row.threshold);
        ExpectCount(rates.fta, {2, 9, 0}, "FTA", row.threshold);
        ExpectCount(rates.fnmr, row.fnmr, "FNMR", row.threshold);
        ExpectCount(rates.fmr, row.fmr, "FMR", row.threshold);
        ExpectCount(rates.samePersonFmr, row.samePerson, "same-person FMR", row.threshold);
    }
    ErrorRates at80 = RatesAt(scores, 80);
    EXPECT_DOUBLE_EQ(at80.fnmr.rate(), 2.0 / 7);
    EXPECT_DOUBLE_EQ(at80.fmr.rate(), 0.5);
    EXPECT_DOUBLE_EQ(at80.fte.rate(), 0.25);
    EXPECT_DOUBLE_EQ(ErrorCount{}.rate(), 0.0) << "no trials";
}

TEST(CampaignRates, StepsAreWhereARateChangesAndTheCurveHoldsBetweenThem) {
    CampaignScores scores = HandSet();
    EXPECT_EQ(RateSteps(scores), (std::vector<int>{0, 1, 6, 11, 51, 80, 81, 82, 91, 121, 201}));
    std::vector<ErrorRates> curve = RateCurve(scores);
    ASSERT_EQ(curve.size(), 11u);
    // Every threshold from 0 to 210 has the rates of the step at or below it.
    for (int threshold = 0; threshold <= 210; ++threshold) {
        size_t step = 0;
        while (step + 1 < curve.size() && curve[step + 1].threshold <= threshold)
            ++step;
        ErrorRates direct = RatesAt(scores, threshold);
        EXPECT_EQ(direct.fnmr.errors, curve[step].fnmr.errors) << threshold;
        EXPECT_EQ(direct.fmr.errors, curve[step].fmr.errors) << threshold;
        EXPECT_EQ(direct.samePersonFmr.errors, curve[step].samePersonFmr.errors) << threshold;
    }
}

// A module that hides scores below 80 reports them as 0: under 80 they lie on an unknown side.
TEST(CampaignRates, CensoredScoresAreUnknownBelowTheHiddenRangesTopAndCertainFromIt) {
    CampaignScores s;
    s.fingers = {{1, 0, true}, {2, 0, true}};
    s.censoredBelow = 80;
    s.genuine = {{1, true, 120}, {1, true, 0}, {2, true, 95}};
    s.impostor = {{1, 2, 0}, {2, 1, 0}, {1, 2, 85}, {2, 1, 0}};
    struct Row {
        int threshold;
        Count fnmr, fmr;
    } rows[] = {
        {0, {0, 3, 0}, {4, 4, 0}},  // every score is at least 0
        {1, {0, 3, 1}, {1, 4, 3}},  // a hidden 0 to 79 may lie either side of 1
        {50, {0, 3, 1}, {1, 4, 3}}, {79, {0, 3, 1}, {1, 4, 3}},
        {80, {1, 3, 0}, {1, 4, 0}},  // hidden scores are below 80 for certain
        {86, {1, 3, 0}, {0, 4, 0}},
    };
    for (const Row& row : rows) {
        ErrorRates rates = RatesAt(s, row.threshold);
        ExpectCount(rates.fnmr, row.fnmr, "FNMR", row.threshold);
        ExpectCount(rates.fmr, row.fmr, "FMR", row.threshold);
    }
    ErrorRates at50 = RatesAt(s, 50);
    EXPECT_TRUE(at50.fmr.censored());
    EXPECT_DOUBLE_EQ(at50.fmr.rate(), 0.25);
    EXPECT_DOUBLE_EQ(at50.fmr.highest(), 1.0);
    EXPECT_FALSE(RatesAt(s, 80).fmr.censored());
    EXPECT_EQ(RateSteps(s), (std::vector<int>{0, 1, 80, 86, 96, 121}));
    // The rates cross below 80: the EER lies where the scores cannot be seen.
    EqualErrorRate eer = FindEqualErrorRate(s);
    EXPECT_FALSE(eer.reached);
    EXPECT_NE(eer.why.find("below 80"), std::string::npos) << eer.why;
    // The breakdown counts only certain errors. At 80: finger 1's hidden genuine score and its
    // 85 against finger 2's template.
    std::vector<FingerErrors> rows80 = FingerBreakdown(s, 80);
    ASSERT_EQ(rows80.size(), 2u);
    EXPECT_EQ(rows80[0].finger, 1);
    EXPECT_EQ(rows80[0].falseNonMatches, 1);
    EXPECT_EQ(rows80[0].probeFalseMatches, 1);
    EXPECT_EQ(rows80[1].finger, 2);
    EXPECT_EQ(rows80[1].templateFalseMatches, 1);
    // At 50 the hidden genuine score may be 50 or more: no error for certain.
    for (const FingerErrors& row : FingerBreakdown(s, 50))
        EXPECT_EQ(row.falseNonMatches, 0) << "finger " << row.finger;
}

// Reference values from the exact binomial tails, worked out to 12 digits elsewhere.
TEST(ExactInterval, ClopperPearsonMatchesTheBinomialTails) {
    struct Row {
        long long errors, trials;
        double low, high;
    } rows[] = {
        {0, 10, 0.0, 0.308497107819},
        {5, 10, 0.187086028447, 0.812913971553},
        {10, 10, 0.691502892181, 1.0},
        {1, 100, 0.000253146032977, 0.0544593853921},
        {0, 1, 0.0, 0.975},
        {1, 1, 0.025, 1.0},
        {3, 4680, 0.000132214412093, 0.00187219497122},
        {7, 4680, 0.000601564422498, 0.00307932479311},
        {200, 400, 0.449907887741, 0.550092112259},
        {0, 8700, 0.0, 0.000423919253488},
        {0, 30000, 0.0, 0.000122955088874},
        {2, 300000, 8.07365281504e-7, 2.40820825226e-5},
    };
    for (const Row& row : rows) {
        RateInterval interval = ClopperPearson(row.errors, row.trials);
        EXPECT_NEAR(interval.low, row.low, row.low * 1e-9 + 1e-15)
            << row.errors << " of " << row.trials;
        EXPECT_NEAR(interval.high, row.high, row.high * 1e-9) << row.errors << " of " << row.trials;
    }
    RateInterval none = ClopperPearson(0, 0);
    EXPECT_EQ(none.low, 0.0);
    EXPECT_EQ(none.high, 1.0);
}

TEST(ExactInterval, WithNoErrorTheRuleOfThreeBoundsTheRate) {
    // 30 fingers, 10 attempts each, each against the 29 other templates: 8,700 comparisons.
    CampaignScores s;
    for (int finger = 1; finger <= 30; ++finger) {
        s.fingers.push_back({finger, 0, true});
        for (int attempt = 0; attempt < 10; ++attempt) {
            s.genuine.push_back({finger, true, 100 + attempt});
            for (int other = 1; other <= 30; ++other) {
                if (other != finger)
                    s.impostor.push_back({finger, other, (finger * other + attempt) % 40});
            }
        }
    }
    ErrorRates rates = RatesAt(s, 80);
    ASSERT_EQ(rates.fmr.errors, 0);
    ASSERT_EQ(rates.fmr.trials, 8700);
    EXPECT_DOUBLE_EQ(RuleOfThree(rates.fmr.trials), 3.0 / 8700);
    // The two-sided exact bound is the higher: it leaves 2.5 %, not 5 %, above.
    EXPECT_GT(ClopperPearson(0, 8700).high, RuleOfThree(8700));
    EXPECT_NEAR(RuleOfThree(8700), 1 - std::pow(0.05, 1.0 / 8700), 1e-6);
    EXPECT_EQ(RuleOfThree(0), 1.0);
    EXPECT_EQ(RuleOfThree(2), 1.0);
}

TEST(EqualErrorRate, IsTakenWhereTheRatesAreClosestAndOnlyWhereTheDataReachIt) {
    // Hand set: FNMR - FMR is -0.5 at 11, -0.357 at 51, -0.214 at 80 (2/7 and 1/2), +0.321 at 81
    // (4/7 and 1/4): closest at 80, where the mean is (2/7 + 1/2) / 2.
    EqualErrorRate eer = FindEqualErrorRate(HandSet());
    ASSERT_TRUE(eer.reached) << eer.why;
    EXPECT_EQ(eer.threshold, 80);
    EXPECT_DOUBLE_EQ(eer.rate, (2.0 / 7 + 0.5) / 2);

    // Rates that meet exactly: genuine 10, 20; impostor 15, 25 -> at 16 both are 1/2.
    CampaignScores even;
    even.genuine = {{1, true, 10}, {1, true, 20}};
    even.impostor = {{2, 1, 15}, {2, 1, 25}};
    eer = FindEqualErrorRate(even);
    ASSERT_TRUE(eer.reached);
    EXPECT_EQ(eer.threshold, 16);
    EXPECT_DOUBLE_EQ(eer.rate, 0.5);

    // Scores that do not overlap: no threshold errs, and the EER is out of reach.
    CampaignScores apart;
    apart.genuine = {{1, true, 100}, {1, true, 150}};
    apart.impostor = {{2, 1, 5}, {2, 1, 30}};
    eer = FindEqualErrorRate(apart);
    EXPECT_FALSE(eer.reached);
    EXPECT_EQ(eer.threshold, 31);
    EXPECT_NE(eer.why.find("do not overlap"), std::string::npos) << eer.why;

    CampaignScores noImpostor;
    noImpostor.genuine = {{1, true, 100}};
    EXPECT_FALSE(FindEqualErrorRate(noImpostor).reached);
}

TEST(FingerBreakdown, NamesTheFingersThatCauseTheErrorsMostFirst) {
    std::vector<FingerErrors> rows = FingerBreakdown(HandSet(), 80);
    ASSERT_EQ(rows.size(), 4u);
    // At 80: finger 3 failed once to acquire, scored 50 (a false non-match), its template took
    // the 80 from finger 1 and its probe gave the 81 against finger 2: 4 errors. Finger 1: one
    // failure to acquire and the 80 it gave as a probe: 2. Finger 2: its 79, and the 81 against
    // its template: 2, after finger 1 by number. Finger 4 failed to enrol: 1.
    EXPECT_EQ(rows[0].finger, 3);
    EXPECT_EQ(rows[0].failedToAcquire, 1);
    EXPECT_EQ(rows[0].falseNonMatches, 1);
    EXPECT_EQ(rows[0].probeFalseMatches, 1);
    EXPECT_EQ(rows[0].templateFalseMatches, 1);
    EXPECT_EQ(rows[0].templateComparisons, 2);
    EXPECT_EQ(rows[0].errors(), 4);
    EXPECT_EQ(rows[1].finger, 1);
    EXPECT_EQ(rows[1].errors(), 2);
    EXPECT_EQ(rows[1].attempts, 3);
    EXPECT_EQ(rows[2].finger, 2);
    EXPECT_EQ(rows[2].falseNonMatches, 1);
    EXPECT_EQ(rows[2].templateFalseMatches, 1);
    EXPECT_EQ(rows[3].finger, 4);
    EXPECT_FALSE(rows[3].enrolled);
}

TEST(CampaignPlan, ClaimsNeedTheirTrialsAndFingers) {
    EXPECT_EQ(TrialsForClaim(1e-4), 30000);
    EXPECT_EQ(TrialsForClaim(0.01), 300);
    EXPECT_EQ(TrialsForClaim(0.03), 100);
    EXPECT_EQ(TrialsForClaim(1.0 / 3), 9);
    EXPECT_EQ(ImpostorComparisonsOf(30, 10), 8700);
    EXPECT_EQ(ImpostorComparisonsOf(1, 10), 0);
    // 10 attempts: 56 fingers give 56 x 55 x 10 = 30,800 comparisons, 55 only 29,700.
    EXPECT_EQ(FingersForImpostorComparisons(30000, 10), 56);
    EXPECT_EQ(FingersForImpostorComparisons(8700, 10), 30);
    EXPECT_EQ(FingersForImpostorComparisons(8701, 10), 31);
    EXPECT_EQ(FingersForImpostorComparisons(1, 1), 2);
    EXPECT_EQ(FingersForGenuineAttempts(300, 10), 30);
    EXPECT_EQ(FingersForGenuineAttempts(301, 10), 31);
}

TEST(CampaignLineTime, CountsEveryFramesBytesAtElevenBitsEach) {
    EXPECT_EQ(FrameBytes(1), 12);  // EF 01 FF FF FF FF 01 00 03 0D 00 11
    EXPECT_EQ(StreamBytes(512, 128), 4 * 11 + 512);
    EXPECT_EQ(StreamBytes(512, 100), 6 * 11 + 512);
    // WriteFeatures (13 + 12) and its stream (556), MatchFeatures (12 + 14).
    EXPECT_EQ(ImpostorComparisonBytes(128), 607);
    EXPECT_EQ(ImpostorComparisonBytes(32), 25 + 16 * 11 + 512 + 26);
    // CaptureImage 24, ExtractFeatures 25, ReadFeatures 25 + 556, LoadTemplate 27, match 26.
    EXPECT_EQ(GenuineAttemptBytes(128), 683);
    EXPECT_EQ(EnrolmentBytes(), 2 * (24 + 25) + 24 + 27);
    CampaignLineBytes plan = LineBytesOf(30, 10, 128);
    EXPECT_EQ(plan.enrolment, 30 * 149);
    EXPECT_EQ(plan.genuine, 300 * 683);
    EXPECT_EQ(plan.impostor, 30 * 27 + 8700LL * 607);
    EXPECT_EQ(plan.total(), 5491080);
    EXPECT_NEAR(LineSeconds(plan.total(), 57600), 5491080.0 * 11 / 57600, 1e-9);
    EXPECT_NEAR(LineSeconds(607, 115200), 0.0579600694, 1e-9);
    // A plan far beyond 32 bits of bytes.
    EXPECT_EQ(LineBytesOf(2000, 100, 128).impostor, 2000LL * 27 + 2000LL * 1999 * 100 * 607);
}

// A module whose threshold is `threshold`, as recorded comparisons run again see it.
TEST(LevelThresholds, BisectionBracketsTheThresholdBetweenNeighbouringScoresInLogTime) {
    const std::vector<int> scores = {0, 10, 20, 30, 40, 50, 60};
    struct Row {
        int threshold, atLeast, atMost;
    } rows[] = {{0, 0, 0},    {5, 1, 10},   {10, 1, 10},  {11, 11, 20},
                {30, 21, 30}, {60, 51, 60}, {61, 61, -1}, {500, 61, -1}};
    for (const Row& row : rows) {
        ThresholdBracket bracket;
        int made = 0;
        ASSERT_TRUE(BisectThreshold(
            scores, [&](int score) { return score >= row.threshold ? 1 : 0; }, &bracket, &made));
        EXPECT_EQ(bracket.atLeast, row.atLeast) << row.threshold;
        EXPECT_EQ(bracket.atMost, row.atMost) << row.threshold;
        EXPECT_LE(made, 3) << "7 scores take at most 3 comparisons, at " << row.threshold;
        ThresholdBracket back;
        ASSERT_TRUE(ParseBracket(BracketText(bracket), &back));
        EXPECT_EQ(back.atLeast, bracket.atLeast);
        EXPECT_EQ(back.atMost, bracket.atMost);
    }
    ThresholdBracket none;
    ASSERT_TRUE(BisectThreshold(
        {}, [](int) { return 1; }, &none));
    EXPECT_EQ(none.atLeast, 0);
    EXPECT_EQ(none.atMost, -1);
    EXPECT_FALSE(BisectThreshold(
        scores, [](int) { return -1; }, &none))
        << "a failed comparison";
}

// The module hid its scores below 80 (its threshold at level 3, the campaign's): genuine scores
// hidden, 90, 120; impostor scores hidden, hidden, 85.
TEST(LevelThresholds, RatesAtALevelAreExactExceptWhereHiddenScoresMayLieOnEitherSide) {
    CampaignScores s;
    s.fingers = {{1, 0, true}, {2, 0, true}};
    s.genuine = {{1, true, 0}, {1, true, 90}, {2, true, 120}};
    s.impostor = {{1, 2, 0}, {2, 1, 0}, {1, 2, 85}};
    s.censoredBelow = 80;
    // Every shown score accepted: level 3 hid exactly what lies below its threshold.
    LevelRates own = RatesAtLevel(s, 3, {0, 85}, 3);
    EXPECT_FALSE(own.ranges);
    ExpectCount(own.rates.fnmr, {1, 3, 0}, "FNMR", 3);
    ExpectCount(own.rates.fmr, {1, 3, 0}, "FMR", 3);
    // Level 1 accepted every shown score too, but its threshold may lie among the hidden ones.
    LevelRates lenient = RatesAtLevel(s, 1, {0, 85}, 3);
    EXPECT_TRUE(lenient.ranges);
    ExpectCount(lenient.rates.fnmr, {0, 3, 1}, "FNMR", 1);
    ExpectCount(lenient.rates.fmr, {1, 3, 2}, "FMR", 1);
    EXPECT_NE(lenient.note.find("hid its scores below 80"), std::string::npos) << lenient.note;
    // A stricter level that accepts every shown score too hid no more than level 3 did.
    LevelRates stricterAlike = RatesAtLevel(s, 4, {0, 85}, 3);
    EXPECT_FALSE(stricterAlike.ranges);
    ExpectCount(stricterAlike.rates.fmr, {1, 3, 0}, "FMR", 4);
    // Level 4 refused 85 and accepted 90; level 5 refused everything.
    LevelRates strict = RatesAtLevel(s, 4, {86, 90}, 3);
    EXPECT_FALSE(strict.ranges);
    ExpectCount(strict.rates.fnmr, {1, 3, 0}, "FNMR", 4);
    ExpectCount(strict.rates.fmr, {0, 3, 0}, "FMR", 4);
    LevelRates strictest = RatesAtLevel(s, 5, {121, -1}, 3);
    EXPECT_EQ(strictest.threshold, 121);
    ExpectCount(strictest.rates.fnmr, {3, 3, 0}, "FNMR", 5);
}

TEST(NormalDeviate, GivesTheStandardNormalQuantiles) {
    struct Row {
        double p, z;
    } rows[] = {{0.5, 0.0},
                {0.975, 1.959963984540},
                {0.025, -1.959963984540},
                {0.001, -3.090232306168},
                {1e-4, -3.719016485456},
                {0.8, 0.8416212335729},
                {1e-9, -5.997807015008},
                {0.999999, 4.753424308823}};
    for (const Row& row : rows)
        EXPECT_NEAR(NormalDeviate(row.p), row.z, 1e-9) << row.p;
    EXPECT_EQ(NormalDeviate(0.0), -8.0);
    EXPECT_EQ(NormalDeviate(1.0), 8.0);
}

}  // namespace
