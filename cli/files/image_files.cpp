/*
 * Turns the module's image in RawImage, one pixel per byte with its value in the high nibble, into
 * the two files the image action saves: a greyscale PNG that stb_image_write encodes into memory,
 * and the packed form of two pixels to a byte. Both reach disk through WriteBytesFile.
 */
#include "cli/files/image_files.h"

#include <stb/stb_image_write.h>

#include <vector>

#include "cli/files/cli_files.h"
#include "commands/bulk_transfers.h"

namespace {

// stb calls this for each piece of encoded output; every piece is appended, so the vector ends up
// holding the whole PNG.
void Collect(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    const auto* start = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), start, start + size);
}

}  // namespace

void PackRawImage(unsigned char* packed) {
    // Pixels 0xA0 and 0x3F give the byte 0xA3: each pixel's low nibble is dropped.
    for (int i = 0; i < PACKED_IMAGE_SIZE; ++i)
        packed[i] =
            static_cast<unsigned char>((RawImage[2 * i] & 0xF0) | (RawImage[2 * i + 1] >> 4));
}

void SpreadGreyLevels(const unsigned char* pixels, unsigned char* grey) {
    // Pixel 0xA0 is level 10 and becomes 170.
    for (int i = 0; i < IMAGE_PIXELS; ++i)
        grey[i] = static_cast<unsigned char>((pixels[i] >> 4) * 17);
}

bool EncodeImagePng(std::vector<unsigned char>* png) {
    static unsigned char grey[IMAGE_PIXELS];
    SpreadGreyLevels(RawImage, grey);
    png->clear();
    return stbi_write_png_to_func(Collect, png, IMAGE_WIDTH, IMAGE_HEIGHT, 1, grey, IMAGE_WIDTH) !=
           0;
}

bool WriteImagePng(const std::string& path, std::string* error) {
    // Encoded in memory first, so that the file is written by the same checked call as the others.
    std::vector<unsigned char> png;
    if (!EncodeImagePng(&png)) {
        *error = "the PNG cannot be encoded";
        return false;
    }
    return WriteBytesFile(path, png.data(), png.size(), error);
}

bool WritePackedImage(const std::string& path, std::string* error) {
    static unsigned char packed[PACKED_IMAGE_SIZE];
    PackRawImage(packed);
    return WriteBytesFile(path, packed, sizeof packed, error);
}
