/*
 * Renders a capture pixel by pixel. The finger's print, pattern and per-capture placement are
 * looked up once. Each sensor pixel is then mapped back to a point on the finger, weighted by how
 * much of it touches the sensor, darkened by the condition's ridge model and blended with grain.
 * The result is a 4-bit shade packed two to a byte. All random terms are keyed on the placement's
 * seed and the pixel's position, so the same arguments give the same bytes.
 */
#include "sim/fingers/finger_image.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "sim/fingers/finger_pattern.h"
#include "sim/fingers/finger_placement.h"
#include "sim/fingers/master_print.h"
#include "sim/fingers/repeatable_noise.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;

// Logistic curve: 0 maps to 0.5, and large inputs approach 0 or 1.
double Sigmoid(double value) {
    return 1.0 / (1.0 + std::exp(-value));
}

// How dark (0 to 1) the finger makes the sensor at finger point (u, v).
double Darkness(const RidgeField& print, FingerCondition condition, const Placement& p, double u,
                double v) {
    double ridge = print.at(u, v, -1.0f);
    double bias = p.pressure;
    double contrast = 1.0;
    switch (condition) {
        case FingerCondition::Normal:
        case FingerCondition::Partial:
            break;
        case FingerCondition::Dry:
            // Thin ridges that touch the sensor only in places.
            bias -= 0.45;
            // Dry: with pressure 0 the bias is -0.45, so a ridge value of 0 gives Sigmoid(-2.7),
            // about 0.063. The blob noise then lets about 90% or only 12% of that through, in
            // patches.
            contrast = BlobNoise(p.seed ^ 0xD4u, u, v, 4.0) > 0.48 ? 0.9 : 0.12;
            break;
        case FingerCondition::Wet: {
            // Water fills the valleys: wide, blurred ridges that run into each other.
            double sum = ridge;
            // Averages the point with four neighbours 2.5 px away, at 0, 90, 180 and 270 degrees,
            // which widens and blurs the ridges before the bias is raised.
            for (int k = 0; k < 4; ++k) {
                double a = k * kPi / 2;
                sum += print.at(u + 2.5 * std::cos(a), v + 2.5 * std::sin(a), -1.0f);
            }
            ridge = sum / 5.0;
            bias += 0.3 + 0.35 * BlobNoise(p.seed ^ 0x3Eu, u, v, 22.0);
            break;
        }
        case FingerCondition::Smudged: {
            // The finger slid: ridges across the slide are washed out.
            double sum = 0.0;
            double dx = std::cos(p.smudgeAngle), dy = std::sin(p.smudgeAngle);
            // Nine samples 1.6 px apart along the slide (out to 6.4 px either side). Their mean is
            // scaled by 1.6 to win back some of the contrast that averaging takes away.
            for (int k = -4; k <= 4; ++k)
                sum += print.at(u + 1.6 * k * dx, v + 1.6 * k * dy, -1.0f);
            ridge = sum / 9.0 * 1.6;
            bias += 0.25 * (BlobNoise(p.seed ^ 0x5Au, u, v, 30.0) - 0.3);
            break;
        }
    }
    // With contrast 1 and ridge + bias at 0, the darkness is 0.5; the factor 6 sharpens the step
    // between ridge and valley.
    return contrast * Sigmoid(6.0 * (ridge + bias));
}

}  // namespace

Bytes PackedFingerImage(uint32_t finger, uint32_t capture, FingerCondition condition) {
    std::shared_ptr<const RidgeField> print = MasterPrint(finger);
    FingerPattern pattern = PatternOf(finger);
    Placement p = PlacementOf(pattern, finger, capture, condition);
    Bytes packed(kPackedImageSize);
    for (size_t y = 0; y < kImageHeight; ++y) {
        for (size_t x = 0; x < kImageWidth; ++x) {
            PlanePoint f =
                SensorToFinger(pattern, p, static_cast<double>(x), static_cast<double>(y));
            double u = f.x, v = f.y;
            double contact = ContactAt(pattern, p, u, v);
            // Outside the tip's outline the contact is 0, so the pixel shows only the background
            // and grain.
            double dark = contact > 0 ? contact * Darkness(*print, condition, p, u, v) : 0.0;
            // Keyed on row and column; shifting y by 12 bits keeps rows apart, since x stays below
            // 4096.
            double grain = UnitDraw(p.seed ^ (y << 12) ^ x) * 2.0 - 1.0;
            // A darkness of 0 gives level 14.3 (light) and a darkness of 1 gives 1.5; the grain
            // adds or takes up to p.noise (0.5 to 1.3) before the clamp to 0..15 and the rounding.
            double level = 14.3 - 12.8 * dark + p.noise * grain;
            int shade = static_cast<int>(std::lround(std::clamp(level, 0.0, 15.0)));
            uint8_t& pair = packed[(y * kImageWidth + x) / 2];
            // An even x sets the high nibble and clears the low one, and the odd x after it ORs
            // into the low nibble, so the even pixel of each pair must be written first, as the
            // loop does. For example, shades 12 and 3 give 0xC3.
            pair = static_cast<uint8_t>(x % 2 == 0 ? shade << 4 : pair | shade);
        }
    }
    return packed;
}

// Reverses the packing: the even x is read from the high nibble, the odd x from the low one.
uint8_t PackedPixel(const Bytes& packed, size_t x, size_t y) {
    uint8_t pair = packed[(y * kImageWidth + x) / 2];
    return x % 2 == 0 ? static_cast<uint8_t>(pair >> 4) : static_cast<uint8_t>(pair & 0x0F);
}

}  // namespace sim
