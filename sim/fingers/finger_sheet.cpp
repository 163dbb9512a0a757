/*
 * Draws a reference sheet of the simulated fingers into an in-memory grey image and saves it as
 * one PNG: the top row shows fingers 1 to 5 with their pattern class names, and the bottom row
 * shows finger 3 in the conditions numbered 0 to 4. Sheet holds the pixels, starting all white;
 * image() copies a finger image into a tile and label() blackens the text strokes above it. The
 * output file is opened before any drawing. stb encodes the pixels through Collect into a byte
 * vector, which is then written with one fwrite.
 */
#include "sim/fingers/finger_sheet.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "sim/fingers/finger_image.h"
#include "sim/fingers/finger_pattern.h"

// The PNG writer's code, kept private to this file: the console links its own copy.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>

namespace sim {
namespace {

// Layout in pixels: each tile is a label band over a sensor-sized image, and a gap separates tiles
// and borders the sheet.
enum : int { kGap = 12, kLabel = 30, kColumns = 5, kRows = 2 };
enum : int {
    kTileWidth = static_cast<int>(kImageWidth),
    kTileHeight = static_cast<int>(kImageHeight)
};
enum : int {
    // Five columns of tile plus gap, plus one closing gap on the right.
    kSheetWidth = kColumns * (kTileWidth + kGap) + kGap,
    kSheetHeight = kRows * (kTileHeight + kLabel + kGap) + kGap
};
// The finger shown in every condition: a whorl.
enum : uint32_t { kConditionFinger = 3 };

struct Sheet {
    // One byte per pixel, row after row, with 255 as white.
    std::vector<unsigned char> grey = std::vector<unsigned char>(kSheetWidth * kSheetHeight, 255);

    void image(int left, int top, const Bytes& packed) {
        for (int y = 0; y < kTileHeight; ++y) {
            for (int x = 0; x < kTileWidth; ++x)
                grey[(top + y) * kSheetWidth + left + x] =
                    static_cast<unsigned char>(PackedPixel(packed, x, y) * 17);
        }
    }

    // Text in stb_easy_font's strokes at twice their size; each stroke comes as a quad.
    void label(int left, int top, const std::string& text) {
        // stb_easy_font writes 64 bytes per quad (four vertices of 16 bytes each), so this leaves
        // room for several quads per character plus some slack.
        std::vector<char> quads(text.size() * 300 + 1000);
        int count = stb_easy_font_print(0, 0, const_cast<char*>(text.c_str()), nullptr,
                                        quads.data(), static_cast<int>(quads.size()));
        for (int q = 0; q < count; ++q) {
            float corners[4][4];
            std::memcpy(corners, quads.data() + q * 64, sizeof corners);
            // Corner 0 is the quad's top left and corner 2 its bottom right; both are doubled and
            // offset to the label's place.
            int x0 = left + static_cast<int>(corners[0][0] * 2),
                y0 = top + static_cast<int>(corners[0][1] * 2);
            int x1 = left + static_cast<int>(corners[2][0] * 2),
                y1 = top + static_cast<int>(corners[2][1] * 2);
            // Only the right and bottom edges are clipped, since every label starts at least kGap
            // inside the sheet.
            for (int y = y0; y < y1 && y < kSheetHeight; ++y) {
                for (int x = x0; x < x1 && x < kSheetWidth; ++x)
                    grey[y * kSheetWidth + x] = 0;
            }
        }
    }
};

// The encoder calls this for each chunk it produces, and each chunk is appended in order to the
// vector passed as context.
void Collect(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    auto* from = static_cast<unsigned char*>(data);
    bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

bool WriteFingerSheet(const std::string& path, std::string* error) {
    // The file is opened first: a path that cannot be written is told before the work.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    Sheet sheet;
    for (int column = 0; column < kColumns; ++column) {
        int left = kGap + column * (kTileWidth + kGap);
        uint32_t finger = static_cast<uint32_t>(column + 1);
        int top = kGap;
        sheet.label(
            left, top,
            "finger " + std::to_string(finger) + ": " + PatternClassName(PatternClassOf(finger)));
        sheet.image(left, top + kLabel, PackedFingerImage(finger));

        // The column index is used directly as the condition value, so conditions 0 through 4 are
        // shown from left to right.
        auto condition = static_cast<FingerCondition>(column);
        top = kGap + kTileHeight + kLabel + kGap;
        sheet.label(
            left, top,
            "finger " + std::to_string(kConditionFinger) + ": " + FingerConditionName(condition));
        sheet.image(left, top + kLabel, PackedFingerImage(kConditionFinger, 1, condition));
    }
    std::vector<unsigned char> png;
    // One channel, so each row's stride is the sheet width in bytes; a failed encode and a short
    // write give the same error.
    if (!stbi_write_png_to_func(Collect, &png, kSheetWidth, kSheetHeight, 1, sheet.grey.data(),
                                kSheetWidth) ||
        std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
        *error = path + ": cannot write the sheet";
        std::fclose(file);
        return false;
    }
    // Closing flushes buffered data, so a failed write can still show up here.
    if (std::fclose(file) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace sim
