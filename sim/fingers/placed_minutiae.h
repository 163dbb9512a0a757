#pragma once
// The minutiae that a reader finds in one capture: the finger's own (minutiae.h) as this capture
// places them (finger_placement.h), with the skin stretched a little, cut to the part of the tip
// that touches the sensor and to the sensor's area, and changed as the finger's condition changes
// them (finger_condition.h): points lost, false points, positions and directions read a little
// off, kinds misread.
#include <cstdint>
#include <vector>

#include "sim/fingers/finger_condition.h"
#include "sim/fingers/minutiae.h"

namespace sim {

// Sensor coordinates; the same for the same three arguments in every run.
std::vector<Minutia> MinutiaeAsPlaced(uint32_t finger, uint32_t capture, FingerCondition condition);

}  // namespace sim
