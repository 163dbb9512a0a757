#include "sim/fingers/finger_image.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "sim/fingers/finger_pattern.h"
#include "sim/fingers/ridge_growth.h"
#include "sim/fingers/templates.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;

// Growing a print is the costly part: the prints of the fingers seen lately are kept.
std::shared_ptr<const RidgeField> MasterPrint(uint32_t finger) {
    static std::mutex mutex;
    static std::map<uint32_t, std::shared_ptr<const RidgeField>> prints;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = prints.find(finger);
    if (found != prints.end())
        return found->second;
    if (prints.size() >= 32)
        prints.clear();
    auto print = std::make_shared<const RidgeField>(
        GrowRidges(PatternOf(finger), static_cast<int>(kImageWidth), static_cast<int>(kImageHeight),
                   0x9A1Du ^ (static_cast<uint64_t>(finger) << 16)));
    prints.emplace(finger, print);
    return print;
}

// A repeatable number from 0 to 1 for a key.
double Unit(uint64_t key) {
    return static_cast<double>(MixBits(key) >> 11) / static_cast<double>(1ull << 53);
}

// Smooth noise from 0 to 1 whose blobs are about `scale` pixels across.
double BlobNoise(uint64_t seed, double x, double y, double scale) {
    double gx = x / scale, gy = y / scale;
    double fx = std::floor(gx), fy = std::floor(gy);
    auto corner = [&](double cx, double cy) {
        uint64_t ix = static_cast<uint64_t>(static_cast<int64_t>(cx) + 4096);
        uint64_t iy = static_cast<uint64_t>(static_cast<int64_t>(cy) + 4096);
        return Unit(seed ^ (ix << 20) ^ (iy << 40));
    };
    double tx = gx - fx, ty = gy - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double top = corner(fx, fy) + (corner(fx + 1, fy) - corner(fx, fy)) * tx;
    double bottom = corner(fx, fy + 1) + (corner(fx + 1, fy + 1) - corner(fx, fy + 1)) * tx;
    return top + (bottom - top) * ty;
}

// How one capture places the finger and how it is pressed.
struct Placement {
    double shiftX, shiftY;  // pixels
    double rotation;        // radians
    double pressure;        // ridge width: above 0 wider, below 0 thinner
    double noise;           // grey levels of sensor noise, peak
    double smudgeAngle;     // the direction a smudged finger slid
    uint64_t seed;
};

Placement PlacementOf(const FingerPattern& pattern, uint32_t finger, uint32_t capture,
                      FingerCondition condition) {
    uint64_t seed = MixBits((static_cast<uint64_t>(finger) << 32) ^ capture ^
                            (static_cast<uint64_t>(condition) << 28) ^ 0xCA97u);
    auto draw = [&](uint64_t slot) { return Unit(seed + slot) * 2.0 - 1.0; };
    Placement p{};
    p.seed = seed;
    p.shiftX = 6.0 * draw(1);
    p.shiftY = 6.0 * draw(2);
    p.rotation = 0.09 * draw(3);
    p.pressure = 0.25 * draw(4);
    p.noise = 0.9 + 0.4 * draw(5);
    p.smudgeAngle = kPi * draw(6);
    if (condition == FingerCondition::Partial) {
        // Two fifths to a half of the tip's length or width lies beyond one edge of the sensor,
        // the edge drawn per capture.
        double off = 0.45 + 0.05 * draw(7);
        double width = static_cast<double>(kImageWidth), height = static_cast<double>(kImageHeight);
        switch (MixBits(seed + 8) % 4) {
            case 0:
                p.shiftX -= pattern.centreX - pattern.radiusX + off * 2 * pattern.radiusX;
                break;
            case 1:
                p.shiftX += width - pattern.centreX - pattern.radiusX + off * 2 * pattern.radiusX;
                break;
            case 2:
                p.shiftY -= pattern.centreY - pattern.radiusY + off * 2 * pattern.radiusY;
                break;
            default:
                p.shiftY += height - pattern.centreY - pattern.radiusY + off * 2 * pattern.radiusY;
                break;
        }
    }
    return p;
}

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
            contrast = BlobNoise(p.seed ^ 0xD4u, u, v, 4.0) > 0.48 ? 0.9 : 0.12;
            break;
        case FingerCondition::Wet: {
            // Water fills the valleys: wide, blurred ridges that run into each other.
            double sum = ridge;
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
            for (int k = -4; k <= 4; ++k)
                sum += print.at(u + 1.6 * k * dx, v + 1.6 * k * dy, -1.0f);
            ridge = sum / 9.0 * 1.6;
            bias += 0.25 * (BlobNoise(p.seed ^ 0x5Au, u, v, 30.0) - 0.3);
            break;
        }
    }
    return contrast * Sigmoid(6.0 * (ridge + bias));
}

}  // namespace

Bytes PackedFingerImage(uint32_t finger, uint32_t capture, FingerCondition condition) {
    std::shared_ptr<const RidgeField> print = MasterPrint(finger);
    FingerPattern pattern = PatternOf(finger);
    Placement p = PlacementOf(pattern, finger, capture, condition);
    double cosR = std::cos(p.rotation), sinR = std::sin(p.rotation);
    double swell = 1.0 + 0.06 * p.pressure;  // a firmer press touches a larger area

    Bytes packed(kPackedImageSize);
    for (size_t y = 0; y < kImageHeight; ++y) {
        for (size_t x = 0; x < kImageWidth; ++x) {
            // The sensor's pixel seen on the finger: undo the shift, then the turn about the
            // centre of the tip.
            double ax = static_cast<double>(x) - pattern.centreX - p.shiftX;
            double ay = static_cast<double>(y) - pattern.centreY - p.shiftY;
            double u = pattern.centreX + cosR * ax + sinR * ay;
            double v = pattern.centreY - sinR * ax + cosR * ay;
            double ex = (u - pattern.centreX) / (pattern.radiusX * swell);
            double ey = (v - pattern.centreY) / (pattern.radiusY * swell);
            // Contact fades over the last few pixels of the outline.
            double contact = std::clamp((1.0 - (ex * ex + ey * ey)) / 0.1, 0.0, 1.0);
            double dark = contact > 0 ? contact * Darkness(*print, condition, p, u, v) : 0.0;
            double grain = Unit(p.seed ^ (y << 12) ^ x) * 2.0 - 1.0;
            double level = 14.3 - 12.8 * dark + p.noise * grain;
            int shade = static_cast<int>(std::lround(std::clamp(level, 0.0, 15.0)));
            uint8_t& pair = packed[(y * kImageWidth + x) / 2];
            pair = static_cast<uint8_t>(x % 2 == 0 ? shade << 4 : pair | shade);
        }
    }
    return packed;
}

uint8_t PackedPixel(const Bytes& packed, size_t x, size_t y) {
    uint8_t pair = packed[(y * kImageWidth + x) / 2];
    return x % 2 == 0 ? static_cast<uint8_t>(pair >> 4) : static_cast<uint8_t>(pair & 0x0F);
}

}  // namespace sim
