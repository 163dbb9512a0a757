#pragma once
// The finger image as files: an 8-bit greyscale PNG of 256 x 288 from RawImage, and the packed
// 4-bit bytes as the module sent them (the left pixel of a pair in the high nibble).
#include <string>
#include <vector>

// Rebuilds the 36,864 packed bytes from RawImage: each pixel's high nibble, two pixels to a byte
// with the left one in the high nibble. The expansion kept the nibbles whole, so this is exact.
void PackRawImage(unsigned char* packed);

// The module's 16 grey levels (pixel values 0x00, 0x10 .. 0xF0) spread over the full range:
// level L becomes L x 17, so 0x00 stays 0 and 0xF0 becomes 255.
void SpreadGreyLevels(const unsigned char* pixels, unsigned char* grey);

// RawImage as a PNG with its grey levels spread, in memory. false when it cannot be encoded.
bool EncodeImagePng(std::vector<unsigned char>* png);
// Writes RawImage as a PNG with its grey levels spread. false with a message.
bool WriteImagePng(const std::string& path, std::string* error);
// Writes the packed bytes. false with a message.
bool WritePackedImage(const std::string& path, std::string* error);
