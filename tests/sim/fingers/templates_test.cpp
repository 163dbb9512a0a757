// Templates: what depends on the finger, what varies, and how scores come out.
#include <gtest/gtest.h>

#include "sim/fingers/templates.h"

namespace {

using sim::Bytes;

TEST(Templates, CapturesOfOneFingerVaryALittleAndScoreWellAboveEighty) {
    for (uint32_t finger = 1; finger <= 20; ++finger) {
        Bytes first = sim::FingerTemplate(finger, 1);
        Bytes second = sim::FingerTemplate(finger, 2);
        ASSERT_EQ(first.size(), sim::kTemplateSize);
        EXPECT_NE(first, second) << finger;
        EXPECT_EQ(first, sim::FingerTemplate(finger, 1)) << "not repeatable";
        EXPECT_GE(sim::MatchScore(first, second), 150) << finger;
    }
}

TEST(Templates, DifferentFingersScoreWellBelowEighty) {
    for (uint32_t finger = 1; finger <= 20; ++finger) {
        for (uint32_t other = finger + 1; other <= 20; ++other) {
            EXPECT_LE(sim::MatchScore(sim::FingerTemplate(finger, finger),
                                      sim::FingerTemplate(other, finger)),
                      20)
                << finger << " against " << other;
        }
    }
}

TEST(Templates, ScoresComeFromTheBytes) {
    Bytes bytes = sim::FingerTemplate(3, 1);
    EXPECT_EQ(sim::MatchScore(bytes, bytes), sim::kFullScore);
    Bytes half = bytes;
    for (size_t i = 1; i < half.size(); i += 2)
        half[i] = static_cast<uint8_t>(half[i] + 1);
    EXPECT_NEAR(sim::MatchScore(bytes, half), sim::kFullScore / 2, 1);
    EXPECT_EQ(sim::MatchScore(bytes, Bytes(100, 0)), 0) << "a short template";
}

}  // namespace
