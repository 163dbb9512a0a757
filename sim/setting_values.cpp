/*
 * Reads the text forms of a password, a forced score and a time in seconds, as given on the
 * command line or by control commands. Each parser writes its output only on success and leaves it
 * untouched on failure.
 */
#include "sim/setting_values.h"

#include <algorithm>

#include "sim/fingers/finger_sensor.h"

namespace sim {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParsePassword(const std::string& text, Password* password) {
    if (text.size() != 8)
        return false;
    Password parsed{};
    for (size_t i = 0; i < 4; ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit of each pair is the high nibble, so "7a" gives 7*16+10 = 122.
        parsed[i] = static_cast<uint8_t>(high * 16 + low);
    }
    *password = parsed;
    return true;
}

bool ParseScore(const std::string& text, int* score) {
    uint32_t value = 0;
    // Zero is accepted here without going through ParsePositive.
    if (text == "0") {
        *score = 0;
        return true;
    }
    if (!ParsePositive(text, 65535, &value))
        return false;
    *score = static_cast<int>(value);
    return true;
}

bool ParseSeconds(const std::string& text, int* milliseconds) {
    size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    auto digits = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // At most two whole digits, and a point with no digits after it ("2.") is refused.
    if (whole.empty() || whole.size() > 2 || fraction.size() > 3 || !digits(whole) ||
        !digits(fraction) || (point != std::string::npos && fraction.empty())) {
        return false;
    }
    // Padding turns the fraction into milliseconds: "2.25" gives "250", so 2*1000+250 = 2250; no
    // fraction gives "000".
    fraction.resize(3, '0');
    int value = std::stoi(whole) * 1000 + std::stoi(fraction);
    if (value > 60000)
        return false;
    *milliseconds = value;
    return true;
}

}  // namespace sim
