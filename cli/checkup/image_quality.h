#pragma once
// Simple quality figures of a finger image, on the module's 16 grey levels (L = pixel / 16, 0..15):
//   mean grey level  m = (sum of L) / N, over all N = 73,728 pixels;
//   contrast         c = sqrt((sum of (L - m)^2) / N), the levels' standard deviation;
//   coverage         the share of the 16 x 16 blocks (288 of them) whose own standard deviation is
//                    at least 1 level: ridges and valleys vary, an empty sensor does not;
//   ridge clarity    the mean over the covered blocks of min(1, s / 7.5), where s is the block's
//                    standard deviation and 7.5 that of a block split evenly between levels 0 and
//                    15; 0 when no block is covered.
struct ImageQuality {
    double meanLevel;     // 0..15
    double contrast;      // 0..7.5
    double coverage;      // 0..1
    double ridgeClarity;  // 0..1
};

enum { QUALITY_BLOCK = 16 };

// The figures of pixels (256 x 288, 8 bits, each a level times 16 as ReadImage leaves them).
ImageQuality MeasureImageQuality(const unsigned char* pixels);
