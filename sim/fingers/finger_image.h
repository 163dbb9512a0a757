#pragma once
// The module's finger images: 256 x 288 pixels, 4 bits per pixel, two pixels to a byte with the
// left one in the high nibble, rows from the top: 36,864 bytes, as the module sends them. Dark
// ridges on a light background. Each finger has its own print (see finger_pattern.h and
// ridge_growth.h); each capture places it a little differently (shift, rotation, pressure, noise)
// and shows it in the condition the finger was placed in.
#include <cstdint>

#include "sim/fingers/finger_condition.h"
#include "sim/frames/frame_bytes.h"

namespace sim {

enum : size_t { kImageWidth = 256, kImageHeight = 288 };
enum : size_t { kImagePixels = kImageWidth * kImageHeight, kPackedImageSize = kImagePixels / 2 };

// The packed image of finger `finger` (1 and up) at its capture number `capture` (from 1), the
// same in every run for the same three arguments.
Bytes PackedFingerImage(uint32_t finger, uint32_t capture = 1,
                        FingerCondition condition = FingerCondition::Normal);

// The 4-bit pixel at (x, y) of a packed image.
uint8_t PackedPixel(const Bytes& packed, size_t x, size_t y);

}  // namespace sim
