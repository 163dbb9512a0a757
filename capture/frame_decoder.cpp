#include "capture/frame_decoder.h"

#include <cstdio>

#include "capture/command_names.h"

namespace {

// Frame bytes before the Contents and after them: Header, Address, packet id, Length; Checksum.
enum { CONTENTS_OFFSET = FRAME_HEADER_LENGTH, CHECKSUM_LENGTH = 2 };

int Word(const unsigned char* at) {
    return at[0] * 256 + at[1];
}

std::string Hex(const unsigned char* bytes, int count) {
    return HexText(bytes, count);
}

std::string Number(const char* name, int value) {
    return std::string(name) + " " + std::to_string(value);
}

// The command's parameters as the command table names them.
std::string Parameters(const unsigned char* c, int n) {
    int code = c[0];
    if ((code == 0x02 || code == 0x08 || code == 0x09) && n == 2)
        return Number("buffer", c[1]);
    if ((code == 0x06 || code == 0x07) && n == 4)
        return Number("buffer", c[1]) + ", " + Number("page", Word(c + 2));
    if (code == 0x04 && n == 6) {
        return Number("buffer", c[1]) + ", " + Number("from page", Word(c + 2)) + ", " +
               Number("count", Word(c + 4));
    }
    if (code == 0x0C && n == 5)
        return Number("page", Word(c + 1)) + ", " + Number("count", Word(c + 3));
    if (code == 0x0E && n == 3) {
        std::string text = Number("parameter", c[1]) + ", " + Number("value", c[2]);
        return c[1] == 4 ? text + " (" + std::to_string(c[2] * 9600) + " baud)" : text;
    }
    if ((code == 0x12 || code == 0x13) && n == 5)
        return "password " + Hex(c + 1, 4);
    if (code == 0x1F && n == 2)
        return Number("table page", c[1]);
    return n > 1 ? Hex(c + 1, n - 1) : "";
}

std::string DescribeAck(const unsigned char* c, int n, int lastCommand) {
    if (n < 1)
        return "ack without a code";
    char code[40];
    std::snprintf(code, sizeof code, "ack code 0x%02X (%s)", c[0], c[0] == 0 ? "ok" : "refused");
    std::string text = code;
    if (n >= 5 && lastCommand == 0x04)
        return text + ", page " + std::to_string(Word(c + 1)) + ", score " +
               std::to_string(Word(c + 3));
    // ReadSystemParameters: the library's size and the line's rate among its sixteen bytes.
    if (n >= 17 && lastCommand == 0x0F)
        return text + ", " + Number("library size", Word(c + 5)) + ", " +
               Number("security level", Word(c + 7)) + ", " + std::to_string(Word(c + 15) * 9600) +
               " baud";
    // ReadIndexTable: how many pages its 256 bits mark as occupied.
    if (n >= 33 && lastCommand == 0x1F) {
        int marked = 0;
        for (int i = 1; i <= 32; ++i)
            for (int bit = 0; bit < 8; ++bit)
                marked += (c[i] >> bit) & 1;
        return text + ", " + std::to_string(marked) + " of 256 pages marked occupied";
    }
    if (n >= 3)
        return text + (lastCommand == 0x03 ? ", score " : ", value ") + std::to_string(Word(c + 1));
    return text;
}

std::string DescribeData(int packetId, int n, TraceContext* context) {
    context->streamTotal += n;
    return std::string(packetId == PacketId::EndData ? "end" : "data") + " " + std::to_string(n) +
           " bytes, " + std::to_string(context->streamTotal) + " in all";
}

}  // namespace

std::string HexText(const unsigned char* bytes, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

std::string DescribeRejection(const unsigned char* frame, int length, int count) {
    if (count > MAX_FRAME_LENGTH)
        return "longer than " + std::to_string(MAX_FRAME_LENGTH) + " bytes (" +
               std::to_string(count) + ")";
    if (length < CONTENTS_OFFSET + CHECKSUM_LENGTH)
        return "too short for a frame";
    if (frame[2] != 0xFF || frame[3] != 0xFF || frame[4] != 0xFF || frame[5] != 0xFF)
        return "address " + Hex(frame + 2, 4) + " is not FF FF FF FF";
    unsigned sum = 0;
    for (int i = 6; i < length - CHECKSUM_LENGTH; ++i)
        sum += frame[i];
    char text[64];
    std::snprintf(text, sizeof text, "checksum %02X %02X, computed %02X %02X", frame[length - 2],
                  frame[length - 1], (sum >> 8) & 0xFF, sum & 0xFF);
    return text;
}

std::string DescribeFrame(FrameDirection direction, const unsigned char* frame, int length,
                          TraceContext* context) {
    if (length < CONTENTS_OFFSET + CHECKSUM_LENGTH)
        return "a frame too short to name";
    int packetId = frame[6];
    const unsigned char* contents = frame + CONTENTS_OFFSET;
    int n = length - CONTENTS_OFFSET - CHECKSUM_LENGTH;
    if (packetId == PacketId::Command && n > 0) {
        if (direction == FRAME_SENT) {
            context->lastCommand = contents[0];
            context->streamTotal = 0;
        }
        std::string parameters = Parameters(contents, n);
        return CommandName(contents[0]) + (parameters.empty() ? "" : "(" + parameters + ")");
    }
    if (packetId == PacketId::Ack)
        return DescribeAck(contents, n, context->lastCommand);
    if (packetId == PacketId::Data || packetId == PacketId::EndData)
        return DescribeData(packetId, n, context);
    return "packet id " + std::to_string(packetId) + ", " + std::to_string(n) + " bytes";
}

std::string DescribeLinkEvent(const LinkEvent& event) {
    switch (event.kind) {
        case LINK_BYTES_DROPPED: {
            std::string text = "dropped " + std::to_string(event.count) +
                               (event.count == 1 ? " byte" : " bytes") +
                               " while hunting for a header: " + Hex(event.bytes, event.length);
            return event.count > event.length ? text + " ..." : text;
        }
        case LINK_FRAME_REJECTED:
            return "rejected frame, " + DescribeRejection(event.bytes, event.length, event.count) +
                   ": " + Hex(event.bytes, event.length);
        case LINK_TIMED_OUT:
            return "time-out: no whole frame within " + std::to_string(event.limitMs) + " ms" +
                   (event.count > 0 ? " (" + std::to_string(event.count) + " bytes of one came)"
                                    : "");
    }
    return "";
}
