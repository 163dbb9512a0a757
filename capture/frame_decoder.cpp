#include "capture/frame_decoder.h"

#include <cstdio>

#include "capture/code_names.h"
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
    if (command && FieldCount(command->reply) > 0 && n >= FieldsLength(command->reply))
        return ", " + FieldsText(c, command->reply);
    if (n >= FieldEnd(REPLY_VALUE_AT))
        return ", " + FieldText(c, REPLY_VALUE_AT);
    return "";
}

std::string DescribeAck(const unsigned char* c, int n, int lastCommand) {
    if (n < 1)
        return "ack without a code";
    char code[24];
    std::snprintf(code, sizeof code, "ack code 0x%02X (", c[0]);
    return code + ConfirmationCodeText(c[0]) + ")" + ReplyFields(c, n, lastCommand);
}

std::string DescribeData(FrameDirection direction, int packetId, int n, TraceContext* context) {
    std::string kind = packetId == PacketId::EndData ? "end" : "data";
    bool fromModule = direction == FRAME_RECEIVED;
    if (context->streamCommand < 0 || context->streamFromModule != fromModule)
        return kind + " " + std::to_string(n) + " bytes, outside any stream";
    context->streamTotal += n;
    std::string text = kind + " " + std::to_string(n) + " bytes, " +
                       std::to_string(context->streamTotal) + " in all";
    // The end frame closes the stream: what comes after it starts no count of its own.
    if (packetId == PacketId::EndData)
        context->streamCommand = -1;
    return text;
}

// An acknowledgement with code 0 opens the stream of the command it answers, if it has one.
void OpenStream(const unsigned char* c, int n, int command, TraceContext* context) {
    const CommandRow* row = FindCommand(command);
    context->streamCommand = -1;
    if (n < 1 || c[0] != 0 || !row || row->stream.direction == NO_STREAM)
        return;
    context->streamCommand = command;
    context->streamFromModule = row->stream.direction == STREAM_FROM_MODULE;
    context->streamTotal = 0;
}

std::string Seconds(uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(microseconds) / 1e6);
    return text;
}

uint64_t LimitUs(int command) {
    const CommandRow* row = FindCommand(command);
    return static_cast<uint64_t>(row ? row->replyLimitMs : REPLY_LIMIT_MS) * 1000;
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
            context->streamCommand = -1;
        }
        std::string parameters = Parameters(contents, n);
        return CommandName(contents[0]) + (parameters.empty() ? "" : "(" + parameters + ")");
    }
    if (packetId == PacketId::Ack) {
        if (direction == FRAME_RECEIVED && context->streamCommand < 0)
            OpenStream(contents, n, context->lastCommand, context);
        return DescribeAck(contents, n, context->lastCommand);
    }
    if (packetId == PacketId::Data || packetId == PacketId::EndData)
        return DescribeData(direction, packetId, n, context);
    return "packet id " + std::to_string(packetId) + ", " + std::to_string(n) + " bytes";
}

std::string DescribeTimedFrame(FrameDirection direction, const unsigned char* frame, int length,
                               uint64_t timeUs, TraceContext* context,
                               std::vector<std::string>* warnings) {
    std::vector<std::string> late = UnansweredCommands(context, timeUs, false);
    warnings->insert(warnings->end(), late.begin(), late.end());
    if (length < CONTENTS_OFFSET + CHECKSUM_LENGTH)
        return DescribeFrame(direction, frame, length, context);
    int packetId = frame[6];
    int n = length - CONTENTS_OFFSET - CHECKSUM_LENGTH;
    const unsigned char* contents = frame + CONTENTS_OFFSET;
    if (packetId == PacketId::Command && n > 0 && direction == FRAME_SENT) {
        if (!context->unanswered.empty()) {
            const TraceContext::Unanswered& waiting = context->unanswered.back();
            warnings->push_back(CommandName(contents[0]) + " was sent while " +
                                CommandName(waiting.command) + ", sent " +
                                Seconds(timeUs - waiting.sentUs) +
                                " before, is unanswered: the module answers in order");
        }
        context->unanswered.push_back({contents[0], timeUs});
        return DescribeFrame(direction, frame, length, context);
    }
    // An acknowledgement amid a stream is part of it; any other from the module is a reply.
    bool reply =
        packetId == PacketId::Ack && direction == FRAME_RECEIVED && context->streamCommand < 0;
    if (!reply) {
        std::string text = DescribeFrame(direction, frame, length, context);
        if ((packetId == PacketId::Data || packetId == PacketId::EndData) &&
            text.find("outside any stream") != std::string::npos)
            warnings->push_back("a data frame outside any stream");
        return text;
    }
    std::string matched = MatchReply(timeUs, context, warnings);
    return DescribeFrame(direction, frame, length, context) + "; " + matched;
}

std::string MatchReply(uint64_t timeUs, TraceContext* context, std::vector<std::string>* warnings) {
    std::vector<std::string> late = UnansweredCommands(context, timeUs, false);
    warnings->insert(warnings->end(), late.begin(), late.end());
    if (context->unanswered.empty()) {
        context->lastCommand = -1;
        warnings->push_back("a reply to no command: the module answered nothing the host sent");
        return "a reply to no command";
    }
    TraceContext::Unanswered answered = context->unanswered.front();
    context->unanswered.pop_front();
    context->lastCommand = answered.command;
    return CommandName(answered.command) + "'s reply after " + Seconds(timeUs - answered.sentUs);
}

std::vector<std::string> UnansweredCommands(TraceContext* context, uint64_t nowUs, bool atEnd) {
    std::vector<std::string> lines;
    while (!context->unanswered.empty()) {
        const TraceContext::Unanswered& oldest = context->unanswered.front();
        uint64_t waited = nowUs > oldest.sentUs ? nowUs - oldest.sentUs : 0;
        if (!atEnd && waited < LimitUs(oldest.command))
            break;
        lines.push_back(CommandName(oldest.command) + ", sent " + Seconds(waited) +
                        " before, got no reply" +
                        (atEnd ? " before the end"
                               : " within its limit of " + Seconds(LimitUs(oldest.command))));
        context->unanswered.pop_front();
    }
    return lines;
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
