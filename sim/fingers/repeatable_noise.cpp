/*
 * Repeatable randomness built from hashing. MixBits scrambles a 64-bit number, and UnitDraw turns
 * the top 53 bits of that result into a double in [0, 1). BlobNoise places such draws on the
 * corners of a grid of `scale`-pixel cells and blends the four around a point into smooth noise.
 */
#include "sim/fingers/repeatable_noise.h"

#include <cmath>

namespace sim {

uint64_t MixBits(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

double UnitDraw(uint64_t key) {
    // Shifting out 11 bits leaves 53, the width of a double's mantissa, so dividing by 2^53 is
    // exact and gives values in [0, 1); 1 itself never comes out.
    return static_cast<double>(MixBits(key) >> 11) / static_cast<double>(1ull << 53);
}

double BlobNoise(uint64_t seed, double x, double y, double scale) {
    double gx = x / scale, gy = y / scale;
    double fx = std::floor(gx), fy = std::floor(gy);
    auto corner = [&](double cx, double cy) {
        // Adding 4096 keeps the cell indices of small negative coordinates non-negative before the
        // unsigned cast. The shifts put x and y at different bit offsets of the key.
        uint64_t ix = static_cast<uint64_t>(static_cast<int64_t>(cx) + 4096);
        uint64_t iy = static_cast<uint64_t>(static_cast<int64_t>(cy) + 4096);
        return UnitDraw(seed ^ (ix << 20) ^ (iy << 40));
    };
    double tx = gx - fx, ty = gy - fy;
    // Smoothstep, 3t² − 2t³, flattens the weights at cell edges so the noise shows no creases
    // there. For example, t = 0.25 becomes 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double top = corner(fx, fy) + (corner(fx + 1, fy) - corner(fx, fy)) * tx;
    double bottom = corner(fx, fy + 1) + (corner(fx + 1, fy + 1) - corner(fx, fy + 1)) * tx;
    return top + (bottom - top) * ty;
}

}  // namespace sim
