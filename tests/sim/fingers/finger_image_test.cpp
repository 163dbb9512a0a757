// The simulated finger images: each finger's own print, how captures of it vary, the conditions
// a finger is placed in, and the way the pixels are packed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/fingers/finger_image.h"
#include "sim/fingers/finger_pattern.h"

namespace {

using sim::Bytes;
using sim::FingerCondition;
using sim::PatternClass;

const double kPi = 3.14159265358979323846;
enum : int { kWidth = 256, kHeight = 288, kBlock = 16 };

int Pixel(const Bytes& image, int x, int y) {
    return sim::PackedPixel(image, static_cast<size_t>(x), static_cast<size_t>(y));
}

// The ridge direction of each 16 x 16 block from the image's gradients (NaN where the block shows
// no clear ridges), as a fingerprint reader estimates it.
std::vector<double> BlockOrientations(const Bytes& image) {
    std::vector<double> angles;
    for (int by = 0; by < kHeight / kBlock; ++by) {
        for (int bx = 0; bx < kWidth / kBlock; ++bx) {
            double gxx = 0, gyy = 0, gxy = 0;
            for (int y = by * kBlock + 1; y < (by + 1) * kBlock - 1; ++y) {
                for (int x = bx * kBlock + 1; x < (bx + 1) * kBlock - 1; ++x) {
                    double gx = Pixel(image, x + 1, y) - Pixel(image, x - 1, y);
                    double gy = Pixel(image, x, y + 1) - Pixel(image, x, y - 1);
                    gxx += gx * gx;
                    gyy += gy * gy;
                    gxy += gx * gy;
                }
            }
            double strength = std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy);
            bool clear = gxx + gyy > 0 && strength / (gxx + gyy) > 0.5;
            angles.push_back(clear ? 0.5 * std::atan2(2 * gxy, gxx - gyy) + kPi / 2 : NAN);
        }
    }
    return angles;
}

// The blocks within 56 pixels of a finger's centre, where the pattern classes differ; NaN
// elsewhere.
std::vector<double> Centre(std::vector<double> blocks, const sim::FingerPattern& pattern) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        double x = static_cast<double>(i % (kWidth / kBlock)) * kBlock + 8;
        double y = static_cast<double>(i / (kWidth / kBlock)) * kBlock + 8;
        if (std::hypot(x - pattern.centreX, y - pattern.centreY) > 56)
            blocks[i] = NAN;
    }
    return blocks;
}

// The mean of cos 2(a - b) over the blocks clear in both: 1 where the ridges run alike, about 0
// where they are unrelated.
double Agreement(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) || std::isnan(b[i]))
            continue;
        sum += std::cos(2 * (a[i] - b[i]));
        ++count;
    }
    return count >= 10 ? sum / count : 0.0;
}

// The field's singular points found by their Poincare index on small squares: +1/2 for a core,
// -1/2 for a delta; neighbouring finds are one point.
struct Singularities {
    std::vector<sim::SingularPoint> cores, deltas;
};

Singularities FindSingularities(const sim::FingerPattern& pattern) {
    Singularities found;
    auto wrap = [](double d) {
        while (d > kPi / 2)
            d -= kPi;
        while (d <= -kPi / 2)
            d += kPi;
        return d;
    };
    const double square[][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}, {-3, -3}};
    for (double y = 20; y < kHeight - 20; y += 2) {
        for (double x = 20; x < kWidth - 20; x += 2) {
            double turn = 0;
            for (int k = 0; k < 4; ++k) {
                turn += wrap(
                    sim::RidgeOrientation(pattern, x + square[k + 1][0], y + square[k + 1][1]) -
                    sim::RidgeOrientation(pattern, x + square[k][0], y + square[k][1]));
            }
            if (std::fabs(std::fabs(turn) - kPi) > 0.3)
                continue;
            auto& list = turn > 0 ? found.cores : found.deltas;
            bool known = std::any_of(list.begin(), list.end(), [&](const sim::SingularPoint& p) {
                return std::hypot(p.x - x, p.y - y) < 12;
            });
            if (!known)
                list.push_back({x, y});
        }
    }
    return found;
}

// Statistics of the ridges that a person would judge a print by.
struct RidgeStatistics {
    double coverage;  // share of 8 x 8 blocks that hold finger (any pixel darker than 8)
    double dark;      // share of dark pixels (below 8) within the finger's blocks
    double contrast;  // mean standard deviation of the 8 x 8 blocks of finger, in grey levels
};

RidgeStatistics Measure(const Bytes& image) {
    int blocks = 0, fingerBlocks = 0;
    double darkPixels = 0, contrast = 0;
    for (int by = 0; by < kHeight; by += 8) {
        for (int bx = 0; bx < kWidth; bx += 8) {
            ++blocks;
            int dark = 0;
            double sum = 0, squares = 0;
            for (int y = by; y < by + 8; ++y) {
                for (int x = bx; x < bx + 8; ++x) {
                    int v = Pixel(image, x, y);
                    dark += v < 8;
                    sum += v;
                    squares += v * v;
                }
            }
            if (dark == 0)
                continue;
            ++fingerBlocks;
            darkPixels += dark;
            contrast += std::sqrt(std::max(0.0, squares / 64 - (sum / 64) * (sum / 64)));
        }
    }
    return {static_cast<double>(fingerBlocks) / blocks, darkPixels / (fingerBlocks * 64.0),
            contrast / fingerBlocks};
}

TEST(FingerPattern, EachClassHasItsCoresAndDeltas) {
    struct Expected {
        PatternClass pattern;
        size_t cores, deltas;
    } expected[] = {{PatternClass::LeftLoop, 1, 1},
                    {PatternClass::RightLoop, 1, 1},
                    {PatternClass::Whorl, 2, 2},
                    {PatternClass::TentedArch, 1, 1},
                    {PatternClass::Arch, 0, 0}};
    for (uint32_t finger = 1; finger <= 10; ++finger) {
        const Expected& e = expected[(finger - 1) % 5];
        sim::FingerPattern pattern = sim::PatternOf(finger);
        ASSERT_EQ(pattern.pattern, e.pattern) << finger;
        Singularities found = FindSingularities(pattern);
        ASSERT_EQ(found.cores.size(), e.cores) << finger;
        ASSERT_EQ(found.deltas.size(), e.deltas) << finger;
        if (e.cores != 1)
            continue;
        // Deltas lie below the core: straight below in a tented arch; in a loop on the side
        // away from the opening (a left loop opens to the left).
        double dx = found.deltas[0].x - found.cores[0].x;
        EXPECT_GT(found.deltas[0].y, found.cores[0].y + 20) << finger;
        if (e.pattern == PatternClass::TentedArch) {
            EXPECT_LT(std::fabs(dx), 15) << finger;
        } else if (e.pattern == PatternClass::LeftLoop) {
            EXPECT_GT(dx, 30) << finger;
        } else {
            EXPECT_LT(dx, -30) << finger;
        }
    }
}

TEST(FingerImage, RidgesFollowTheFingersFlowAboutNinePixelsApart) {
    for (uint32_t finger = 1; finger <= 5; ++finger) {
        sim::FingerPattern pattern = sim::PatternOf(finger);
        Bytes image = sim::PackedFingerImage(finger);
        std::vector<double> model;
        for (int by = 0; by < kHeight / kBlock; ++by) {
            for (int bx = 0; bx < kWidth / kBlock; ++bx)
                model.push_back(sim::RidgeOrientation(pattern, bx * kBlock + 8, by * kBlock + 8));
        }
        EXPECT_GT(Agreement(BlockOrientations(image), model), 0.8) << finger;

        // Walk across the ridges from points around the middle and count them.
        int ridges = 0;
        double walked = 0;
        for (int k = 0; k < 9; ++k) {
            double x0 = pattern.centreX - 40 + (k % 3) * 40,
                   y0 = pattern.centreY - 40 + (k / 3) * 40;
            double across = sim::RidgeOrientation(pattern, x0, y0) + kPi / 2;
            bool onRidge = false;
            for (double t = -36; t <= 36; t += 0.5) {
                int v = Pixel(image, static_cast<int>(std::lround(x0 + t * std::cos(across))),
                              static_cast<int>(std::lround(y0 + t * std::sin(across))));
                if (!onRidge && v <= 5)
                    ++ridges;
                onRidge = v <= 5 || (onRidge && v < 10);
            }
            walked += 72;
        }
        double period = walked / ridges;
        EXPECT_GT(period, 7.5) << finger;
        EXPECT_LT(period, 10.5) << finger;
    }
}

TEST(FingerImage, EachFingerKeepsItsPrintAndCapturesOfItAreAlikeButNotIdentical) {
    std::vector<std::vector<double>> firsts;
    for (uint32_t finger = 1; finger <= 5; ++finger) {
        Bytes first = sim::PackedFingerImage(finger, 1);
        EXPECT_EQ(first, sim::PackedFingerImage(finger, 1)) << "not repeatable";
        std::vector<double> flow = BlockOrientations(first);
        std::vector<double> darkShares;
        for (uint32_t capture = 2; capture <= 6; ++capture) {
            Bytes other = sim::PackedFingerImage(finger, capture);
            size_t differ = 0;
            for (size_t i = 0; i < other.size(); ++i)
                differ += other[i] != first[i];
            EXPECT_GT(differ, other.size() / 4) << finger << " capture " << capture;
            EXPECT_GT(Agreement(flow, BlockOrientations(other)), 0.85)
                << finger << " capture " << capture;
            darkShares.push_back(Measure(other).dark);
        }
        // Pressure differs from capture to capture: wider or thinner ridges.
        auto [least, most] = std::minmax_element(darkShares.begin(), darkShares.end());
        EXPECT_GT(*most - *least, 0.02) << finger;
        firsts.push_back(Centre(flow, sim::PatternOf(finger)));
    }
    // Different pattern classes run differently around their centres.
    for (size_t a = 0; a < firsts.size(); ++a) {
        for (size_t b = a + 1; b < firsts.size(); ++b)
            EXPECT_LT(Agreement(firsts[a], firsts[b]), 0.75) << a + 1 << " and " << b + 1;
    }
}

TEST(FingerImage, ConditionsChangeTheRidgesAsAPersonWouldSeeIt) {
    for (uint32_t finger : {1u, 3u}) {
        RidgeStatistics normal = Measure(sim::PackedFingerImage(finger, 1));
        RidgeStatistics dry = Measure(sim::PackedFingerImage(finger, 1, FingerCondition::Dry));
        RidgeStatistics wet = Measure(sim::PackedFingerImage(finger, 1, FingerCondition::Wet));
        RidgeStatistics partial =
            Measure(sim::PackedFingerImage(finger, 1, FingerCondition::Partial));
        RidgeStatistics smudged =
            Measure(sim::PackedFingerImage(finger, 1, FingerCondition::Smudged));
        // A normal print: ridges take about half the finger, with a full range of grey.
        EXPECT_GT(normal.coverage, 0.45) << finger;
        EXPECT_GT(normal.dark, 0.35) << finger;
        EXPECT_LT(normal.dark, 0.65) << finger;
        EXPECT_GT(normal.contrast, 4.5) << finger;
        EXPECT_LT(dry.dark, normal.dark * 0.6) << finger << ": dry ridges are broken and thin";
        EXPECT_GT(wet.dark, normal.dark * 1.3) << finger << ": wet ridges run together";
        EXPECT_LT(wet.contrast, normal.contrast * 0.8) << finger;
        EXPECT_LT(partial.coverage, normal.coverage * 0.75) << finger << ": part is off";
        // Whichever edge the finger hangs over.
        for (uint32_t capture = 2; capture <= 5; ++capture) {
            EXPECT_LT(
                Measure(sim::PackedFingerImage(finger, capture, FingerCondition::Partial)).coverage,
                normal.coverage * 0.75)
                << finger << " capture " << capture;
        }
        EXPECT_LT(smudged.contrast, normal.contrast * 0.85) << finger << ": smeared";
    }
}

TEST(FingerImage, IsPackedTwoPixelsToAByteLeftInTheHighNibbleDarkRidgesOnLight) {
    Bytes image = sim::PackedFingerImage(1);
    ASSERT_EQ(image.size(), 36864u);
    EXPECT_EQ(sim::PackedPixel(image, 0, 0), image[0] >> 4);
    EXPECT_EQ(sim::PackedPixel(image, 1, 0), image[0] & 0x0F);
    EXPECT_EQ(sim::PackedPixel(image, 255, 287), image[36863] & 0x0F);
    EXPECT_EQ(sim::PackedPixel(image, 2, 1), image[129] >> 4);
    // The background is light; ridges reach near black and valleys near white.
    std::vector<int> counts(16);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            ++counts[Pixel(image, x, y)];
    }
    for (int corner : {Pixel(image, 0, 0), Pixel(image, 255, 0), Pixel(image, 0, 287)})
        EXPECT_GE(corner, 12);
    EXPECT_GT(counts[0] + counts[1] + counts[2] + counts[3], kWidth * kHeight / 10);
    EXPECT_GT(counts[13] + counts[14] + counts[15], kWidth * kHeight / 4);
}

}  // namespace
