/*
 * Grows a master print by filtering along the ridge flow again and again. GaborKernel precomputes
 * one zero-mean kernel for each of kDirections directions. GrowRidges rounds the pattern's
 * orientation at every pixel to pick one of them, seeds the field with repeatable noise in [-1,
 * 1], and then runs kPasses convolutions, rescaling and clipping after each. RidgeField::at reads
 * the finished field bilinearly, so a capture can sample it at any placement.
 */
#include "sim/fingers/ridge_growth.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/fingers/repeatable_noise.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;
// Kernels for this many directions over half a turn, each (2 * kRadius + 1) pixels square.
enum : int { kDirections = 24, kRadius = 6, kSide = 2 * kRadius + 1, kPasses = 5 };

using Kernel = std::array<float, kSide * kSide>;

// An even Gabor kernel: a cosine across the ridges at the ridge period under a Gaussian a little
// longer along the ridges than across them, with its mean taken out so that flat areas fade.
Kernel GaborKernel(double direction, double period) {
    Kernel kernel{}, envelope{};
    double alongX = std::cos(direction), alongY = std::sin(direction);
    double sigmaAlong = 4.0, sigmaAcross = 3.0;
    double sum = 0.0, weights = 0.0;
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
            double along = dx * alongX + dy * alongY;
            // The pixel offset is rotated into the kernel's frame: `along` runs in the ridge
            // direction and `across` runs perpendicular to it.
            double across = -dx * alongY + dy * alongX;
            double weight = std::exp(-along * along / (2 * sigmaAlong * sigmaAlong) -
                                     across * across / (2 * sigmaAcross * sigmaAcross));
            // The cosine varies only across the ridges, so the kernel's stripes lie along
            // `direction`, one ridge period apart.
            double value = weight * std::cos(2 * kPi * across / period);
            size_t at = static_cast<size_t>((dy + kRadius) * kSide + dx + kRadius);
            kernel[at] = static_cast<float>(value);
            envelope[at] = static_cast<float>(weight);
            sum += value;
            weights += weight;
        }
    }
    // Subtracting the envelope scaled by sum / weights brings the kernel's total to about zero
    // (sum − (sum / weights) · weights), so a uniform patch filters to nearly 0.
    for (size_t at = 0; at < kernel.size(); ++at)
        kernel[at] -= static_cast<float>(sum / weights) * envelope[at];
    return kernel;
}

}  // namespace

float RidgeField::at(double x, double y, float outside) const {
    // Written as a negated test so that NaN coordinates also fall through to `outside`.
    if (!(x >= 0 && y >= 0 && x <= width - 1 && y <= height - 1))
        return outside;
    // Clamping to width − 2 keeps row[1] and row[width + 1] inside the field when x is exactly
    // width − 1; fx is then 1, so the result is the last column's value.
    int x0 = std::min(static_cast<int>(x), width - 2);
    int y0 = std::min(static_cast<int>(y), height - 2);
    float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const float* row = &strength[static_cast<size_t>(y0) * width + x0];
    float top = row[0] + (row[1] - row[0]) * fx;
    float bottom = row[width] + (row[width + 1] - row[width]) * fx;
    return top + (bottom - top) * fy;
}

RidgeField GrowRidges(const FingerPattern& pattern, int width, int height, uint64_t seed) {
    std::vector<Kernel> kernels;
    for (int d = 0; d < kDirections; ++d)
        kernels.push_back(GaborKernel(kPi * d / kDirections, pattern.period));

    size_t pixels = static_cast<size_t>(width) * height;
    std::vector<uint8_t> direction(pixels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double angle = RidgeOrientation(pattern, x, y);
            // The angle is rounded to the nearest of kDirections steps over half a turn. For an
            // angle just under π, lround gives 24, and the modulo folds it to 0, the same
            // undirected orientation.
            direction[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(
                static_cast<int>(std::lround(angle / kPi * kDirections)) % kDirections);
        }
    }

    RidgeField field;
    field.width = width;
    field.height = height;
    field.strength.resize(pixels);
    uint64_t state = MixBits(seed);
    for (float& value : field.strength) {
        // Each pixel advances the chain once, in row order. The top 24 bits, divided by 2^24, give
        // [0, 1), which is then mapped to [-1, 1), so the starting noise depends only on the seed
        // and the grid size.
        state = MixBits(state);
        value = static_cast<float>(static_cast<double>(state >> 40) / (1u << 24) * 2.0 - 1.0);
    }

    std::vector<float> next(pixels);
    // Each pass reads only field.strength and writes into `next`, so every pixel of a pass sees
    // the previous pass's field unchanged.
    for (int pass = 0; pass < kPasses; ++pass) {
        double total = 0.0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Kernel& kernel = kernels[direction[static_cast<size_t>(y) * width + x]];
                float sum = 0.0f;
                for (int ky = 0; ky < kSide; ++ky) {
                    // The edges repeat the nearest row or column.
                    int sy = std::clamp(y + ky - kRadius, 0, height - 1);
                    const float* source = &field.strength[static_cast<size_t>(sy) * width];
                    const float* weights = &kernel[ky * kSide];
                    // Interior pixels index their columns directly; only within kRadius of the
                    // left or right edge is each column clamped.
                    if (x >= kRadius && x < width - kRadius) {
                        for (int kx = 0; kx < kSide; ++kx)
                            sum += weights[kx] * source[x + kx - kRadius];
                    } else {
                        for (int kx = 0; kx < kSide; ++kx)
                            sum += weights[kx] * source[std::clamp(x + kx - kRadius, 0, width - 1)];
                    }
                }
                next[static_cast<size_t>(y) * width + x] = sum;
                total += std::fabs(sum);
            }
        }
        // Clipping at a fraction of the mean strength saturates the ridges and valleys.
        float scale = static_cast<float>(pixels / std::max(total, 1e-9) * 1.6);
        for (size_t i = 0; i < pixels; ++i)
            field.strength[i] = std::clamp(next[i] * scale, -1.0f, 1.0f);
    }
    return field;
}

}  // namespace sim
