#pragma once
// The status texts are held as code page 936 bytes: tests read them as UTF-8 characters.
#include <iconv.h>

#include <string>

// text's characters in UTF-8, or a note in parentheses when it is not code page 936.
inline std::string FromCodePage936(const char* text) {
    iconv_t converter = iconv_open("UTF-8", "CP936");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return "(no converter)";
    std::string in(text);
    char out[256] = {};
    char* inAt = &in[0];
    size_t inLeft = in.size();
    char* outAt = out;
    size_t outLeft = sizeof out - 1;
    size_t result = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1) || inLeft != 0)
        return "(not code page 936)";
    return out;
}
