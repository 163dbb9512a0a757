// Templates: the minutiae each capture shows, the bytes that carry them, and the scores that
// pairing them gives: genuine scores spread and fall with the finger's condition, impostor scores
// stay low.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "sim/fingers/finger_image.h"
#include "sim/fingers/placed_minutiae.h"
#include "sim/fingers/templates.h"
#include "sim/module_model.h"

namespace {

using sim::Bytes;
using sim::FingerCondition;
using sim::Minutia;
using sim::MinutiaKind;

// Used for the angle wrap and for the tolerance on stored angles.
const double kPi = 3.14159265358979323846;
// Genuine scores must reach this threshold, which belongs to the default security level.
const int kDefaultThreshold = sim::MatchThresholdOf(sim::kDefaultSecurityLevel);

// Sorts its own copy and takes the upper of the two middle scores when the count is even, so for 4
// scores it returns the one at index 2.
int Median(std::vector<int> scores) {
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

// Captures 10 and up of fingers 1 to `fingers` in `condition`, each against the finger's enrolled
// template.
std::vector<int> GenuineScores(FingerCondition condition, uint32_t fingers, uint32_t captures) {
    // Collects fingers times captures scores in finger order; 8 fingers with 4 captures each give
    // 32.
    std::vector<int> scores;
    for (uint32_t finger = 1; finger <= fingers; ++finger) {
        Bytes enrolled = sim::EnrolledTemplate(finger);
        for (uint32_t capture = 10; capture < 10 + captures; ++capture)
            scores.push_back(
                sim::MatchScore(enrolled, sim::FingerTemplate(finger, capture, condition)));
    }
    return scores;
}

TEST(Templates, BytesCarryThePointsRoundedToWholePixelsAndTurns) {
    // These points go past what the bytes hold. Per the expected values below, x -300 comes back
    // as -256, y 900 as 767, y 287.6 as 288, and an angle just under 2π as 0.
    std::vector<Minutia> points = {{0, 0, 0, MinutiaKind::Ending},
                                   {255.4, 287.6, kPi, MinutiaKind::Fork},
                                   {-256, 767, 2 * kPi - 0.01, MinutiaKind::Ending},
                                   {-300, 900, 1.0, MinutiaKind::Fork}};
    // The template has a fixed size. Byte 0 carries the given mark and byte 1 the number of
    // points.
    Bytes bytes = sim::TemplateOf(points, sim::kMergedMark);
    ASSERT_EQ(bytes.size(), sim::kTemplateSize);
    EXPECT_EQ(bytes[0], sim::kMergedMark);
    EXPECT_EQ(bytes[1], 4);
    EXPECT_EQ((Bytes{bytes[4], bytes[5], bytes[6], bytes[7]}),
              (Bytes{0x40, 0x10, 0x00, 0x04}))  // x 0 and y 0 as 256, angle 0, an ending
        << "the first point's word";
    // Four 4-byte point words start at byte 4 and end at byte 19, so every byte from 20 on stays
    // zero.
    EXPECT_TRUE(std::all_of(bytes.begin() + 20, bytes.end(), [](uint8_t b) { return b == 0; }));
    std::vector<Minutia> read = sim::PointsOf(bytes);
    ASSERT_EQ(read.size(), 4u);
    const double expected[][3] = {{0, 0, 0}, {255, 288, kPi}, {-256, 767, 0}, {-256, 767, 1.0}};
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].x, expected[i][0]) << i;
        EXPECT_EQ(read[i].y, expected[i][1]) << i;
        // A stored angle may differ from the original by up to π/256.
        EXPECT_NEAR(read[i].angle, expected[i][2], kPi / 256) << i;
        EXPECT_EQ(read[i].kind, points[i].kind) << i;
    }
    // No more than 127 points fit; a template of another size holds none.
    std::vector<Minutia> many(200, Minutia{10, 10, 0, MinutiaKind::Fork});
    // Of 200 points, only kMostPoints are written and read back.
    EXPECT_EQ(sim::PointsOf(sim::TemplateOf(many, sim::kExtractedMark)).size(), sim::kMostPoints);
    // PointsOf returns nothing for a buffer whose size is not the template size.
    EXPECT_TRUE(sim::PointsOf(Bytes(100, 0x40)).empty());
    // Any 512 bytes read as some points, without reading past the end.
    EXPECT_EQ(sim::PointsOf(Bytes(512, 0xFF)).size(), sim::kMostPoints);
}

TEST(Templates, EachCaptureShowsTheFingersOwnPointsAsPlacedOnTheSensor) {
    for (uint32_t finger = 1; finger <= 6; ++finger) {
        // Different captures of one finger must give different bytes, while the same capture
        // number must give the same bytes.
        Bytes first = sim::FingerTemplate(finger, 1);
        Bytes second = sim::FingerTemplate(finger, 2);
        EXPECT_EQ(first[0], sim::kExtractedMark);
        EXPECT_NE(first, second) << finger << ": captures do not vary";
        EXPECT_EQ(first, sim::FingerTemplate(finger, 1)) << finger << ": not repeatable";
        for (FingerCondition condition :
             {FingerCondition::Normal, FingerCondition::Dry, FingerCondition::Wet,
              FingerCondition::Partial, FingerCondition::Smudged}) {
            // Every condition must still yield at least 10 points, and each must lie within the
            // sensor's width and height.
            std::vector<Minutia> points = sim::PointsOf(sim::FingerTemplate(finger, 3, condition));
            EXPECT_GE(points.size(), 10u) << finger << " " << sim::FingerConditionName(condition);
            for (const Minutia& m : points) {
                EXPECT_TRUE(m.x >= 0 && m.y >= 0 && m.x < sim::kImageWidth &&
                            m.y < sim::kImageHeight)
                    << finger << ": a point off the sensor at " << m.x << "," << m.y;
            }
        }
        // A partial placement leaves part of the finger off the sensor, and its points with it.
        size_t partial = 0, normal = 0;
        // Summed over captures 3 to 6, a partial placement must show fewer than three quarters of
        // the normal point count.
        for (uint32_t capture = 3; capture <= 6; ++capture) {
            partial += sim::PointsOf(sim::FingerTemplate(finger, capture, FingerCondition::Partial))
                           .size();
            normal += sim::PointsOf(sim::FingerTemplate(finger, capture)).size();
        }
        EXPECT_LT(partial, normal * 3 / 4) << finger;
    }
}

TEST(Templates, GenuineScoresSpreadAboveTheThresholdAndImpostorScoresStayLowWithATail) {
    // There are 8 fingers with 4 captures each. The lowest genuine score must pass the default
    // threshold, and the highest must exceed the lowest by more than 60.
    std::vector<int> genuine = GenuineScores(FingerCondition::Normal, 8, 4);
    auto [low, high] = std::minmax_element(genuine.begin(), genuine.end());
    EXPECT_GE(*low, kDefaultThreshold) << "a normal finger failed at the default level";
    EXPECT_GT(*high - *low, 60) << "genuine scores do not spread";

    std::vector<int> impostor;
    // Each finger's enrolled template is scored against capture 10 of every other finger, which
    // gives 8 × 7 = 56 impostor scores.
    for (uint32_t finger = 1; finger <= 8; ++finger) {
        Bytes enrolled = sim::EnrolledTemplate(finger);
        for (uint32_t other = 1; other <= 8; ++other) {
            if (other != finger)
                impostor.push_back(sim::MatchScore(enrolled, sim::FingerTemplate(other, 10)));
        }
    }
    int most = *std::max_element(impostor.begin(), impostor.end());
    // The best impostor must stay under the level-2 threshold. The median must stay under 15 while
    // the best is at least twice the median. Three times the best must stay below the lowest
    // genuine score.
    EXPECT_LT(most, sim::MatchThresholdOf(2)) << "an impostor reached level 2";
    EXPECT_LT(Median(impostor), 15);
    EXPECT_GE(most, 2 * Median(impostor)) << "no tail";
    EXPECT_LT(most * 3, *low) << "the two distributions come close";
}

TEST(Templates, GenuineScoresFallWithTheFingersCondition) {
    int normal = Median(GenuineScores(FingerCondition::Normal, 8, 4));
    for (FingerCondition condition : {FingerCondition::Dry, FingerCondition::Wet,
                                      FingerCondition::Partial, FingerCondition::Smudged}) {
        // Integer division makes the bound floor(4/5 × median): a normal median of 101 requires
        // each other condition's median to be below 80.
        EXPECT_LT(Median(GenuineScores(condition, 8, 4)), normal * 4 / 5)
            << sim::FingerConditionName(condition);
    }
}

TEST(Templates, ScoresComeFromThePointsWhereverTheFingerLies) {
    Bytes enrolled = sim::EnrolledTemplate(4);
    Bytes capture = sim::FingerTemplate(4, 11);
    int score = sim::MatchScore(enrolled, capture);
    // Identical templates pair every point.
    size_t count = sim::PointsOf(enrolled).size();
    // Pairing a template with itself scores 8 per point, so 40 points give 320.
    EXPECT_EQ(sim::MatchScore(enrolled, enrolled), static_cast<int>(8 * count));
    // The same points shifted and turned score as before, within the rounding of the bytes.
    std::vector<Minutia> moved = sim::PointsOf(capture);
    // Turns every point 0.2 radians about (100, 120), moves it by (25, -15), and turns its angle
    // by the same 0.2, wrapped below 2π.
    for (Minutia& m : moved) {
        double dx = m.x - 100, dy = m.y - 120;
        m.x = 100 + std::cos(0.2) * dx - std::sin(0.2) * dy + 25;
        m.y = 120 + std::sin(0.2) * dx + std::cos(0.2) * dy - 15;
        m.angle = std::fmod(m.angle + 0.2, 2 * kPi);
    }
    // The moved points must score within a tenth of the original score.
    EXPECT_NEAR(sim::MatchScore(enrolled, sim::TemplateOf(moved, sim::kExtractedMark)), score,
                score / 10);
    // Half the points lost: a lower score.
    std::vector<Minutia> half = sim::PointsOf(capture);
    // Keeps the first half of the points, rounding down.
    half.resize(half.size() / 2);
    EXPECT_LT(sim::MatchScore(enrolled, sim::TemplateOf(half, sim::kExtractedMark)), score * 3 / 4);
    // A template of the wrong size scores 0, as does one of the right size that holds no points.
    EXPECT_EQ(sim::MatchScore(enrolled, Bytes(100, 0)), 0) << "a short template";
    EXPECT_EQ(sim::MatchScore(enrolled, Bytes(512, 0)), 0) << "a template without points";
}

TEST(Templates, AMergeKeepsThePointsOfBothCapturesAndMatchesBetterThanEither) {
    int mergedWins = 0;
    size_t mergedPoints = 0, mostCaptured = 0;
    for (uint32_t finger = 1; finger <= 6; ++finger) {
        Bytes first = sim::FingerTemplate(finger, 1), second = sim::FingerTemplate(finger, 2);
        // The merge must carry the merged mark and hold at least as many points as the larger of
        // its two inputs.
        Bytes merged = sim::MergedTemplate(first, second);
        EXPECT_EQ(merged[0], sim::kMergedMark);
        size_t most = std::max(sim::PointsOf(first).size(), sim::PointsOf(second).size());
        EXPECT_GE(sim::PointsOf(merged).size(), most) << finger;
        mergedPoints += sim::PointsOf(merged).size();
        mostCaptured += most;
        int asMerged = 0, asFirst = 0;
        // Captures 3 to 6 are scored against both the merged template and capture 1 alone, and the
        // two sums are compared per finger.
        for (uint32_t capture = 3; capture <= 6; ++capture) {
            Bytes later = sim::FingerTemplate(finger, capture);
            asMerged += sim::MatchScore(merged, later);
            asFirst += sim::MatchScore(first, later);
        }
        mergedWins += asMerged > asFirst;
    }
    // Across the six fingers, the merges together must add more than 6 points beyond the larger
    // capture of each pair.
    EXPECT_GT(mergedPoints, mostCaptured + 6) << "the merges add hardly a point";
    // The merged template must win for at least 5 of the 6 fingers.
    EXPECT_GE(mergedWins, 5);
}

}  // namespace

namespace {

// Regression: a finger's first capture on several module threads at once read its minutiae
// through a list that only a temporary owned (a use after free under AddressSanitizer).
TEST(Templates, AFingersFirstCapturesOnManyThreadsAtOnceAllSeeTheSamePoints) {
    // Six threads each request capture 1 of the same 12 fingers in the same order. Each finger's
    // first capture is therefore asked for on several threads close together.
    const uint32_t first = 7000;  // fingers no other test has used
    // seen[t][f] holds the points that thread t received for finger first + f.
    std::vector<std::vector<std::vector<Minutia>>> seen(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t finger = first; finger < first + 12; ++finger)
                seen[t].push_back(sim::MinutiaeAsPlaced(finger, 1, FingerCondition::Normal));
        });
    }
    // All threads are joined before any comparison, so every list is complete when read.
    for (std::thread& thread : threads)
        thread.join();
    // Each thread's results are compared with thread 0's: the same number of points per finger and
    // the same x for each point.
    for (size_t t = 1; t < seen.size(); ++t) {
        ASSERT_EQ(seen[t].size(), seen[0].size());
        for (size_t f = 0; f < seen[0].size(); ++f) {
            ASSERT_EQ(seen[t][f].size(), seen[0][f].size()) << "finger " << first + f;
            for (size_t i = 0; i < seen[0][f].size(); ++i)
                EXPECT_EQ(seen[t][f][i].x, seen[0][f][i].x);
        }
    }
}

}  // namespace
