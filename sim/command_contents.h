#pragma once
// Commands as the module reads them and replies as it lays them out, both by the command set: a
// command's Contents are of a known code and its row's length, or not; a reply carries its
// command's reply fields after the confirmation code.
#include <cstdint>
#include <vector>

#include "commands/command_set.h"
#include "sim/frames/frame_bytes.h"

namespace sim {

enum class CommandReading {
    Read,         // a code of the set, with every parameter
    UnknownCode,  // a code the set does not hold
    WrongLength,  // no code at all, or Contents shorter or longer than the code's row
};

struct ParsedCommand {
    CommandReading reading = CommandReading::WrongLength;
    const CommandRow* row = nullptr;  // set whenever the code is in the set
    Bytes contents;

    // Whether the Contents hold this parameter field of the row.
    bool holds(CommandField field) const;
    // A parameter field's value, big-endian; 0 for a field the Contents do not hold.
    uint32_t value(CommandField field) const;
    // A parameter field's bytes as they came; empty for a field the Contents do not hold.
    Bytes bytes(CommandField field) const;
};

// Reads a command's Contents (code first).
ParsedCommand ParseCommand(const Bytes& contents);

// An Ack body to a command: the confirmation code, then each of the command's reply fields with
// values[i], big-endian (a field wider than 4 bytes in its last 4); a field with no value given
// carries 0.
Bytes ReplyBody(const CommandRow& command, uint8_t code, const std::vector<uint32_t>& values = {});

}  // namespace sim
