#pragma once
// A finger's master print (see ridge_growth.h), grown once and kept: growing one is the costly
// part of a capture, and the images and the features of a finger are both drawn from it.
#include <cstdint>
#include <memory>

#include "sim/fingers/ridge_growth.h"

namespace sim {

// The master print of finger `finger` on the sensor's grid; thread-safe.
std::shared_ptr<const RidgeField> MasterPrint(uint32_t finger);

}  // namespace sim
