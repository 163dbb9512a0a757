/*
 * Computes the four ImageQuality figures of one image: two passes over all pixels give the mean
 * and then the contrast, and one pass block by block gives coverage and ridge clarity.
 */
#include "cli/checkup/image_quality.h"

#include <algorithm>
#include <cmath>

#include "commands/bulk_transfers.h"

namespace {

const double COVERED_DEVIATION = 1.0;  // levels
const double FULL_DEVIATION = 7.5;     // levels: half the pixels at 0, half at 15

int Level(const unsigned char* pixels, int x, int y) {
    // The top four bits of a pixel are its level: a pixel of 240 is level 15.
    return pixels[y * IMAGE_WIDTH + x] >> 4;
}

// The standard deviation of the levels of one block.
double BlockDeviation(const unsigned char* pixels, int left, int top) {
    double sum = 0;
    double squares = 0;
    for (int y = top; y < top + QUALITY_BLOCK; ++y) {
        for (int x = left; x < left + QUALITY_BLOCK; ++x) {
            int level = Level(pixels, x, y);
            sum += level;
            squares += level * level;
        }
    }
    double count = QUALITY_BLOCK * QUALITY_BLOCK;
    double mean = sum / count;
    // Variance is the mean of the squares minus the square of the mean; the max with 0 keeps a
    // rounding error from reaching sqrt as a small negative. A block half at 0 and half at 15
    // gives 112.5 - 56.25 = 56.25, so a deviation of 7.5.
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

}  // namespace

ImageQuality MeasureImageQuality(const unsigned char* pixels) {
    double sum = 0;
    for (int i = 0; i < IMAGE_PIXELS; ++i)
        sum += pixels[i] >> 4;
    double mean = sum / IMAGE_PIXELS;
    double squares = 0;
    for (int i = 0; i < IMAGE_PIXELS; ++i) {
        double difference = (pixels[i] >> 4) - mean;
        squares += difference * difference;
    }
    int blocks = 0;
    int covered = 0;
    double clarity = 0;
    for (int top = 0; top < IMAGE_HEIGHT; top += QUALITY_BLOCK) {
        for (int left = 0; left < IMAGE_WIDTH; left += QUALITY_BLOCK) {
            ++blocks;
            double deviation = BlockDeviation(pixels, left, top);
            // A block whose deviation is below one level counts as empty sensor and adds nothing
            // to clarity.
            if (deviation >= COVERED_DEVIATION) {
                ++covered;
                clarity += std::min(1.0, deviation / FULL_DEVIATION);
            }
        }
    }
    // The check on covered guards the division, so an image with no covered block has clarity 0.
    return {mean, std::sqrt(squares / IMAGE_PIXELS), static_cast<double>(covered) / blocks,
            covered ? clarity / covered : 0.0};
}
