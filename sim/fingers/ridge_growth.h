#pragma once
// Grows a finger's ridges from noise: white noise, filtered again and again with a Gabor filter
// turned along the finger's ridge flow at each pixel and tuned to its ridge period, and clipped
// after each pass, settles into ridges that follow the flow. The result is the finger's master
// print, a field of ridge strengths from -1 (valley) to 1 (ridge) on the sensor's grid; each
// capture samples it through its own placement.
#include <cstdint>
#include <vector>

#include "sim/fingers/finger_pattern.h"

namespace sim {

struct RidgeField {
    int width = 0;
    int height = 0;
    std::vector<float> strength;  // row by row from the top

    // The strength at a point between pixels (bilinear); `outside` beyond the field's edge.
    float at(double x, double y, float outside) const;
};

// The master print of a pattern on a width x height grid; `seed` picks the starting noise.
RidgeField GrowRidges(const FingerPattern& pattern, int width, int height, uint64_t seed);

}  // namespace sim
