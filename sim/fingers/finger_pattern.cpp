/*
 * Derives each finger's lasting shape from its identity number alone. The class cycles through
 * five, and every other quantity comes from a numbered slot of a repeatable draw. The cores and
 * deltas it places then drive RidgeOrientation's flow field, or the arch's bump for a plain arch.
 * Each slot from 1 to 10 feeds its own quantities, so changing a slot's use changes the shape of
 * every finger.
 */
#include "sim/fingers/finger_pattern.h"

#include <cmath>

#include "sim/fingers/repeatable_noise.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;

// A repeatable number from -1 to 1, the `slot`-th drawn for this finger.
double Draw(uint32_t finger, uint64_t slot) {
    // The finger sits 20 bits up, and the slot is spread by a multiplier. The top 53 mixed bits
    // are scaled to [0, 1) and then to [-1, 1).
    uint64_t bits = MixBits((static_cast<uint64_t>(finger) << 20) ^ (slot * 0x9E37u) ^ 0xF1A9u);
    return static_cast<double>(bits >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
}

}  // namespace

const char* PatternClassName(PatternClass pattern) {
    switch (pattern) {
        case PatternClass::Arch:
            return "arch";
        case PatternClass::TentedArch:
            return "tented arch";
        case PatternClass::LeftLoop:
            return "left loop";
        case PatternClass::RightLoop:
            return "right loop";
        case PatternClass::Whorl:
            return "whorl";
    }
    return "arch";
}

PatternClass PatternClassOf(uint32_t finger) {
    static const PatternClass kCycle[kPatternClasses] = {
        PatternClass::LeftLoop, PatternClass::RightLoop, PatternClass::Whorl,
        PatternClass::TentedArch, PatternClass::Arch};
    // (finger + 4) % 5: finger 1 gives index 0 (left loop), finger 5 gives index 4 (arch), finger
    // 6 gives index 0 again; finger 0 gives an arch.
    return kCycle[(finger + kPatternClasses - 1) % kPatternClasses];
}

FingerPattern PatternOf(uint32_t finger) {
    // Ranges: period 8.5 to 9.5, base angle ±0.12 rad, centre within 6 px of (128, 150), semi-axes
    // 92 to 108 and 118 to 134.
    FingerPattern p{};
    p.pattern = PatternClassOf(finger);
    p.period = 9.0 + 0.5 * Draw(finger, 1);
    p.baseAngle = 0.12 * Draw(finger, 2);
    p.centreX = 128.0 + 6.0 * Draw(finger, 3);
    p.centreY = 150.0 + 6.0 * Draw(finger, 4);
    p.radiusX = 100.0 + 8.0 * Draw(finger, 5);
    p.radiusY = 126.0 + 8.0 * Draw(finger, 6);
    // The centre of the pattern sits a little above the middle of the tip.
    double x = p.centreX + 14.0 * Draw(finger, 7);
    double y = p.centreY - 12.0 + 14.0 * Draw(finger, 8);
    // Spread is 0.85 to 1.15 and scales how far the deltas, and the arch's width, reach from the
    // pattern's centre.
    double spread = 1.0 + 0.15 * Draw(finger, 9);
    switch (p.pattern) {
        case PatternClass::Arch:
            p.archX = x;
            p.archWidth = 38.0 * spread;
            p.archHeight = 26.0 + 6.0 * Draw(finger, 10);
            break;
        case PatternClass::TentedArch:
            // Tented arch: one core 10 px above the centre and one delta about 34 px below it,
            // nearly in line.
            p.cores = {{x, y - 10.0}};
            p.deltas = {{x + 4.0 * Draw(finger, 10), y + 34.0 * spread}};
            break;
        case PatternClass::LeftLoop:
            // The delta lies on the side away from the loop's opening.
            p.cores = {{x - 10.0, y - 14.0}};
            p.deltas = {{x + 50.0 * spread, y + 62.0 * spread}};
            break;
        case PatternClass::RightLoop:
            p.cores = {{x + 10.0, y - 14.0}};
            p.deltas = {{x - 50.0 * spread, y + 62.0 * spread}};
            break;
        case PatternClass::Whorl: {
            // Whorl: two cores 26 px apart vertically, leaned by up to ±6 px in opposite
            // directions, with a delta low on each side.
            double tilt = 6.0 * Draw(finger, 10);
            p.cores = {{x - tilt, y - 22.0}, {x + tilt, y + 4.0}};
            p.deltas = {{x - 62.0 * spread, y + 58.0 * spread},
                        {x + 62.0 * spread, y + 62.0 * spread}};
            break;
        }
    }
    return p;
}

// For the arch, the ridge runs along the level line, at right angles to the gradient (fx, fy),
// hence atan2(-fx, fy); far from the bump, fx is near 0 and fy near 1, so the angle is the base
// angle. Otherwise, for one core at the origin, a point straight to its right adds nothing, and a
// point straight below adds pi/4.
double RidgeOrientation(const FingerPattern& p, double x, double y) {
    double angle = p.baseAngle;
    if (p.pattern == PatternClass::Arch) {
        // Ridges follow the level lines of y + h * bump(x) * fade(y): arcs over a bump that
        // flattens towards the tip and the crease.
        double u = (x - p.archX) / p.archWidth;
        double bump = std::exp(-u * u);
        double v = (y - p.centreY) / p.radiusY;
        double fade = std::exp(-v * v * 2.0);
        double dBumpDx = -2.0 * u / p.archWidth * bump;
        double dFadeDy = -4.0 * v / p.radiusY * fade;
        double fx = p.archHeight * dBumpDx * fade;
        double fy = 1.0 + p.archHeight * bump * dFadeDy;
        angle += std::atan2(-fx, fy);
    } else {
        for (const SingularPoint& core : p.cores)
            angle += 0.5 * std::atan2(y - core.y, x - core.x);
        for (const SingularPoint& delta : p.deltas)
            angle -= 0.5 * std::atan2(y - delta.y, x - delta.x);
    }
    // Ridge directions are undirected, so the angle is folded into [0, pi). fmod keeps the sign,
    // so -0.3 becomes pi - 0.3.
    angle = std::fmod(angle, kPi);
    return angle < 0 ? angle + kPi : angle;
}

}  // namespace sim
