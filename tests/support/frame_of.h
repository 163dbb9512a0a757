#pragma once
// The frame of a body with this packet id and these contents, built by the link's codec, as the
// host or the module would send it: the tests' one way to write a frame by hand.
#include <vector>

#include "link/frame_codec.h"

inline std::vector<unsigned char> FrameOf(unsigned char packetId,
                                          const std::vector<unsigned char>& contents) {
    std::vector<unsigned char> body(contents.size() + 3);
    body[0] = packetId;
    body[1] = static_cast<unsigned char>((contents.size() + 2) >> 8);
    body[2] = static_cast<unsigned char>((contents.size() + 2) & 0xFF);
    for (size_t i = 0; i < contents.size(); ++i)
        body[3 + i] = contents[i];
    unsigned char frame[MAX_FRAME_LENGTH];
    int length = 0;
    if (!BuildFrame(body.data(), static_cast<int>(body.size()) + 2, frame, &length))
        return {};
    return std::vector<unsigned char>(frame, frame + length);
}
