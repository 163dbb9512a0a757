#pragma once
// The lasting shape of one finger: its pattern class, the singular points of its ridge flow (cores
// and deltas), its ridge period and the outline of its tip, all drawn from the finger's identity
// number, so that a finger looks the same in every run. The ridge flow is the orientation field of
// the zero-pole model: half the sum of the angles seen from each core, less half the sum seen
// from each delta; the plain arch, which has no singular point, follows the level lines of a bump.
#include <cstdint>
#include <vector>

namespace sim {

enum class PatternClass { Arch, TentedArch, LeftLoop, RightLoop, Whorl };
enum : int { kPatternClasses = 5 };

// "arch", "tented arch", "left loop", "right loop", "whorl".
const char* PatternClassName(PatternClass pattern);

struct SingularPoint {
    double x;
    double y;
};

struct FingerPattern {
    PatternClass pattern;
    std::vector<SingularPoint> cores;
    std::vector<SingularPoint> deltas;
    double period;     // pixels from one ridge to the next, near 9
    double baseAngle;  // the flow's direction far from the singular points, radians
    double archX;      // the plain arch: where its bump peaks, how wide and how high it is
    double archWidth;
    double archHeight;
    double centreX;  // the outline: an ellipse of these centre and semi-axes
    double centreY;
    double radiusX;
    double radiusY;
};

// The pattern class follows the identity number, the common classes first: 1 is a left loop,
// 2 a right loop, 3 a whorl, 4 a tented arch, 5 an arch, 6 a left loop again, and so on; the rest
// is drawn from the number.
PatternClass PatternClassOf(uint32_t finger);
FingerPattern PatternOf(uint32_t finger);

// The ridge direction at (x, y), in radians from 0 to pi (x to the right, y downwards).
double RidgeOrientation(const FingerPattern& pattern, double x, double y);

}  // namespace sim
