/*
 * Wraps contents into bodies with a three-byte header, turns bodies into frames with the link
 * codec's BuildFrame, reads the packet id and contents back out of a body, and prints bytes as
 * hex.
 */
#include "sim/frames/frame_bytes.h"

#include <cstdio>

#include "link/frame_codec.h"

namespace sim {

Bytes BodyOf(uint8_t packetId, const uint8_t* contents, size_t count) {
    Bytes body(count + BODY_HEADER_LENGTH);
    body[0] = packetId;
    // Length is the contents count plus 2, big-endian. For example, 3 bytes of contents give
    // Length 5, written as 00 05.
    body[1] = static_cast<uint8_t>(((count + 2) >> 8) & 0xFF);
    body[2] = static_cast<uint8_t>((count + 2) & 0xFF);
    for (size_t i = 0; i < count; ++i)
        body[BODY_HEADER_LENGTH + i] = contents[i];
    return body;
}

Bytes BodyOf(uint8_t packetId, const Bytes& contents) {
    return BodyOf(packetId, contents.data(), contents.size());
}

Bytes FrameOfBody(const Bytes& body) {
    unsigned char frame[MAX_FRAME_LENGTH];
    int length = 0;
    // A body without its full header gives no frame and never reaches BuildFrame.
    if (body.size() < BODY_HEADER_LENGTH)
        return {};
    if (!BuildFrame(body.data(), static_cast<int>(body.size()) + 2, frame, &length))
        return {};
    return Bytes(frame, frame + length);
}

uint8_t PacketIdOf(const Bytes& body) {
    return body.empty() ? 0 : body[0];
}

Bytes ContentsOf(const Bytes& body) {
    // A body that is exactly a header has no contents, so it reads as empty as well.
    if (body.size() <= BODY_HEADER_LENGTH)
        return {};
    return Bytes(body.begin() + BODY_HEADER_LENGTH, body.end());
}

std::string HexLine(const Bytes& bytes) {
    std::string line;
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // `hex` holds a space, two digits and the terminator; the first byte gets no leading
        // space.
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        line += hex;
    }
    return line;
}

}  // namespace sim
