/*
 * Draws each capture's placement from the finger, the capture number and the condition, and uses
 * it to map points between the sensor and the finger. FingerToSensor turns about the tip's centre
 * and then shifts; SensorToFinger undoes the shift and then turns back, so the two are inverses.
 * ContactAt decides how much of each finger point touches, and the image code calls all three with
 * the same placement.
 */
#include "sim/fingers/finger_placement.h"

#include <algorithm>
#include <cmath>

#include "sim/fingers/finger_image.h"
#include "sim/fingers/repeatable_noise.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;

}  // namespace

Placement PlacementOf(const FingerPattern& pattern, uint32_t finger, uint32_t capture,
                      FingerCondition condition) {
    // The condition is mixed in, so the same capture number gives a different placement in each
    // condition.
    uint64_t seed = MixBits((static_cast<uint64_t>(finger) << 32) ^ capture ^
                            (static_cast<uint64_t>(condition) << 28) ^ 0xCA97u);
    auto draw = [&](uint64_t slot) { return UnitDraw(seed + slot) * 2.0 - 1.0; };
    Placement p{};
    p.seed = seed;
    // Ranges: shift ±6 px, rotation ±0.09 rad (about 5 degrees), pressure ±0.25, noise 0.5 to 1.3,
    // smudge angle ±pi.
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
        // Slot 8 picks the edge: 0 left, 1 right, 2 top, 3 bottom.
        switch (MixBits(seed + 8) % 4) {
            case 0:
                // With centreX 128, radiusX 100 and off 0.45, the shift drops by 28 + 90 = 118, so
                // the tip's left edge moves from 28 to -90 and 90 px of its 200 px width lies
                // beyond the sensor.
                p.shiftX -= pattern.centreX - pattern.radiusX + off * 2 * pattern.radiusX;
                break;
            case 1:
                // Mirrors case 0: 256 - 128 - 100 + 90 = 118 moves the right edge from 228 to 346,
                // 90 px past the sensor's edge.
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

PlanePoint SensorToFinger(const FingerPattern& pattern, const Placement& p, double x, double y) {
    double cosR = std::cos(p.rotation), sinR = std::sin(p.rotation);
    double ax = x - pattern.centreX - p.shiftX;
    double ay = y - pattern.centreY - p.shiftY;
    return {pattern.centreX + cosR * ax + sinR * ay, pattern.centreY - sinR * ax + cosR * ay};
}

PlanePoint FingerToSensor(const FingerPattern& pattern, const Placement& p, double u, double v) {
    double cosR = std::cos(p.rotation), sinR = std::sin(p.rotation);
    double du = u - pattern.centreX, dv = v - pattern.centreY;
    return {pattern.centreX + p.shiftX + cosR * du - sinR * dv,
            pattern.centreY + p.shiftY + sinR * du + cosR * dv};
}

// The outline grows by 6% of the pressure (±1.5%). Contact is full where the scaled radius squared
// is up to 0.9, zero from 1.0 on, and linear between; for example 0.95 gives 0.5.
double ContactAt(const FingerPattern& pattern, const Placement& p, double u, double v) {
    double swell = 1.0 + 0.06 * p.pressure;
    double ex = (u - pattern.centreX) / (pattern.radiusX * swell);
    double ey = (v - pattern.centreY) / (pattern.radiusY * swell);
    return std::clamp((1.0 - (ex * ex + ey * ey)) / 0.1, 0.0, 1.0);
}

}  // namespace sim
