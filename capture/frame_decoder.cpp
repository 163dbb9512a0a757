/*
 * Turns raw frames and link events into the one-line descriptions a trace shows. DescribeFrame
 * reads the packet id at byte 6 and passes the Contents to the command, acknowledgement or data
 * describer. The shared TraceContext ties these together: a sent command records itself as
 * lastCommand and resets the stream total, ack descriptions use lastCommand to name reply fields,
 * and data descriptions add to the total. Fields are named through the command table's rows, and
 * bytes that fit no row are shown in hex.
 */
#include "capture/frame_decoder.h"

#include <cstdio>

#include "capture/command_names.h"
#include "commands/command_set.h"

namespace {

// Frame bytes before the Contents and after them: Header, Address, packet id, Length; Checksum.
enum { CONTENTS_OFFSET = FRAME_HEADER_LENGTH, CHECKSUM_LENGTH = 2 };

std::string Hex(const unsigned char* bytes, int count) {
    return HexText(bytes, count);
}

// A field as the description names it: "page 5", "password 00 00 00 00".
std::string FieldText(const unsigned char* contents, const FieldAt& at) {
    const FieldRow& field = FieldOf(at.field);
    // Byte-shown fields print field.width bytes from the offset as hex; the rest print the number
    // FieldValue reads there.
    std::string value = field.shown == SHOWN_AS_BYTES ? Hex(contents + at.offset, field.width)
                                                      : std::to_string(FieldValue(contents, at));
    return std::string(field.word) + " " + value;
}

std::string FieldsText(const unsigned char* contents, const FieldAt* fields) {
    std::string text;
    for (int i = 0; i < FieldCount(fields); ++i)
        text += (i ? ", " : "") + FieldText(contents, fields[i]);
    return text;
}

// The command's parameters as its row names them; Contents of another length, in hex.
std::string Parameters(const unsigned char* c, int n) {
    const CommandRow* command = FindCommand(c[0]);
    // An unknown command, or Contents whose length differs from the row's, shows everything after
    // the code byte in hex; a lone code byte gives no text, so the name is printed without
    // parentheses.
    if (!command || n != ContentsLength(*command))
        return n > 1 ? Hex(c + 1, n - 1) : "";
    std::string text = FieldsText(c, command->parameters);
    int rate = BaudRateSet(*command, c);
    return rate ? text + " (" + std::to_string(rate) + " baud)" : text;
}

// The reply's fields as its command's row names them, when the reply carries them all; otherwise
// the value that any reply may carry.
std::string ReplyFields(const unsigned char* c, int n, int lastCommand) {
    const CommandRow* command = FindCommand(lastCommand);
    // Reply fields are shown only when the Contents cover the whole row; a shorter reply falls
    // back to the value any reply may carry if that fits, and otherwise to the code alone.
    if (command && FieldCount(command->reply) > 0 && n >= FieldsLength(command->reply))
        return ", " + FieldsText(c, command->reply);
    if (n >= FieldEnd(REPLY_VALUE_AT))
        return ", " + FieldText(c, REPLY_VALUE_AT);
    return "";
}

std::string DescribeAck(const unsigned char* c, int n, int lastCommand) {
    if (n < 1)
        return "ack without a code";
    char code[40];
    std::snprintf(code, sizeof code, "ack code 0x%02X (%s)", c[0], c[0] == 0 ? "ok" : "refused");
    return code + ReplyFields(c, n, lastCommand);
}

std::string DescribeData(int packetId, int n, TraceContext* context) {
    // The total was reset when the command was sent, so data frames of 128 and 128 bytes and then
    // a 64-byte end read 128, 256 and 320 in all.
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
    // The sum runs from the packet id at byte 6 up to the Checksum, and both values print as two
    // bytes, high first: a sum of 0x10A shows as 01 0A.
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
        // Only a command the host sent sets lastCommand and restarts the stream total; one seen
        // coming from the module is named but leaves the context as it was.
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
            // count is how many bytes were dropped and length how many are shown; when more were
            // dropped than shown, "..." marks the cut.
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
