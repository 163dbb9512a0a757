/*
 * Parses a command's Contents against the command set and lays out Ack bodies for replies.
 * ParseCommand looks the first byte up with FindCommand and marks the reading Read only when the
 * length equals the row's ContentsLength; otherwise the reading is UnknownCode with no row, or
 * stays WrongLength, which is also what empty Contents give. The accessors find a parameter by
 * walking the row's list.
 */
#include "sim/command_contents.h"

#include "link/frame_codec.h"

namespace sim {
namespace {

const FieldAt* ParameterAt(const CommandRow* row, CommandField field) {
    if (!row)
        return nullptr;
    for (int i = 0; i < FieldCount(row->parameters); ++i) {
        if (row->parameters[i].field == field)
            return &row->parameters[i];
    }
    return nullptr;
}

}  // namespace

bool ParsedCommand::holds(CommandField field) const {
    const FieldAt* at = ParameterAt(row, field);
    // Checks the Contents' size, not the reading, so a WrongLength command that is long enough
    // still yields the field.
    return at && contents.size() >= static_cast<size_t>(FieldEnd(*at));
}

uint32_t ParsedCommand::value(CommandField field) const {
    return holds(field) ? FieldValue(contents.data(), *ParameterAt(row, field)) : 0;
}

Bytes ParsedCommand::bytes(CommandField field) const {
    if (!holds(field))
        return {};
    const FieldAt* at = ParameterAt(row, field);
    return Bytes(contents.begin() + at->offset, contents.begin() + FieldEnd(*at));
}

ParsedCommand ParseCommand(const Bytes& contents) {
    ParsedCommand parsed;
    parsed.contents = contents;
    if (contents.empty())
        return parsed;
    parsed.row = FindCommand(contents[0]);
    if (!parsed.row)
        parsed.reading = CommandReading::UnknownCode;
    else if (contents.size() == static_cast<size_t>(ContentsLength(*parsed.row)))
        parsed.reading = CommandReading::Read;
    return parsed;
}

Bytes ReplyBody(const CommandRow& command, uint8_t code, const std::vector<uint32_t>& values) {
    Bytes contents{code};
    // For a 6-byte field and value 0x01020304, the bytes are 00 00 01 02 03 04.
    for (int i = 0; i < FieldCount(command.reply); ++i) {
        // When fewer values are given than the row has reply fields, the remaining fields carry 0.
        uint32_t v = static_cast<size_t>(i) < values.size() ? values[i] : 0;
        // A field wider than a number carries the value in its last 4 bytes.
        for (int b = FieldOf(command.reply[i].field).width - 1; b >= 0; --b)
            contents.push_back(b < 4 ? static_cast<uint8_t>(v >> 8 * b) : 0);
    }
    return BodyOf(PacketId::Ack, contents);
}

}  // namespace sim
