#pragma once
// Bytes as lower-case hex digits, two a byte.
#include <cstddef>
#include <string>

inline std::string HexDigits(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
