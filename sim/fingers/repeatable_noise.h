#pragma once
// Numbers that look random but are the same in every run: the simulated fingers draw everything
// from them (their prints, each capture's placement, what a capture loses of the features).
#include <cstdint>

namespace sim {

// A 64-bit mix of a number (the finaliser of SplitMix64).
uint64_t MixBits(uint64_t value);

// A repeatable number from 0 to 1 for a key.
double UnitDraw(uint64_t key);

// Smooth noise from 0 to 1 whose blobs are about `scale` pixels across.
double BlobNoise(uint64_t seed, double x, double y, double scale);

}  // namespace sim
