#pragma once
// A capture file as the tests read it back: the whole file parsed, or the reason it is not one.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/pcapng_blocks.h"

inline bool ReadCapture(const std::string& path, ParsedCapture* capture, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    return ParseCaptureFile(file.data(), file.size(), capture, error);
}
