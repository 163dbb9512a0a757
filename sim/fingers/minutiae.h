#pragma once
// Minutiae: the points where a ridge ends or forks, with the ridge's direction there. They are
// what a matcher compares. A finger's own minutiae are found on its master print as a reader finds
// them on an image: the ridges thinned to lines one pixel wide, then every pixel of a line with one
// neighbour (an ending) or three (a fork), away from the outline, and not within a ridge's width
// of another (two such points are a break or a bridge, not minutiae).
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/fingers/finger_pattern.h"
#include "sim/fingers/ridge_growth.h"

namespace sim {

enum class MinutiaKind : uint8_t { Ending = 1, Fork = 2 };

struct Minutia {
    double x, y;   // pixels, on the finger or on the sensor
    double angle;  // radians from 0 to 2 pi: an ending points off the ridge's end, a fork between
                   // its two branches
    MinutiaKind kind;
};

std::vector<Minutia> FindMinutiae(const RidgeField& print, const FingerPattern& pattern);

// The minutiae of finger `finger`'s master print, found once and kept; thread-safe.
std::shared_ptr<const std::vector<Minutia>> MasterMinutiae(uint32_t finger);

}  // namespace sim
