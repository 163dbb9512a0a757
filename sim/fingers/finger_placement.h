#pragma once
// How one capture places a finger on the sensor: shifted, turned about the centre of the tip,
// pressed harder or softer, and (for a partial placement) hanging over one edge. The image and
// the features of a capture are both drawn through the same placement.
#include <cstdint>

#include "sim/fingers/finger_condition.h"
#include "sim/fingers/finger_pattern.h"

namespace sim {

struct Placement {
    double shiftX, shiftY;  // pixels
    double rotation;        // radians
    double pressure;        // ridge width: above 0 wider, below 0 thinner
    double noise;           // grey levels of sensor noise, peak
    double smudgeAngle;     // the direction a smudged finger slid
    uint64_t seed;          // everything else this capture draws starts from it
};

Placement PlacementOf(const FingerPattern& pattern, uint32_t finger, uint32_t capture,
                      FingerCondition condition);

struct PlanePoint {
    double x, y;
};

// The point of the finger that the sensor's pixel (x, y) sees: the shift undone, then the turn.
PlanePoint SensorToFinger(const FingerPattern& pattern, const Placement& placement, double x,
                          double y);
// The sensor's point that sees the finger's point (u, v): the inverse of SensorToFinger.
PlanePoint FingerToSensor(const FingerPattern& pattern, const Placement& placement, double u,
                          double v);

// How much of the finger's point (u, v) touches the sensor, from 0 to 1: a firmer press touches
// a larger area, and contact fades over the last few pixels of the outline.
double ContactAt(const FingerPattern& pattern, const Placement& placement, double u, double v);

}  // namespace sim
