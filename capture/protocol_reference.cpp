/*
 * Writes the line protocol's reference as one Markdown text, built from the command table, the
 * field table, the frame codec and the simulated module's code names so that it follows them.
 * ProtocolReference joins fixed prose with the sections in a fixed order: the line, a frame, an
 * exchange, the commands, the fields and the confirmation codes. Example frames are built with the
 * codec rather than typed in. Each command's example is also run through DescribeFrame, so it
 * carries the same decoded text as any sent frame. The helpers keep no state between calls.
 */
#include "capture/protocol_reference.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "capture/code_names.h"
#include "capture/frame_decoder.h"
#include "commands/bulk_transfers.h"
#include "commands/command_set.h"
#include "link/frame_codec.h"

namespace {

// The rate code a module leaves the factory with (57,600 baud).
enum { FACTORY_BAUD_CODE = 6 };

// Prints at least two upper-case hex digits after 0x: 7 gives "0x07", and 0x13 gives "0x13".
std::string Hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Puts a comma before every third digit from the right, stopping before the first: 115200 becomes
// 115,200, and 1000000 becomes 1,000,000. Working from the right means each insertion leaves the
// positions still to visit unchanged.
std::string Thousands(long value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// A frame of the packet id and Contents, as the codec builds it.
std::vector<unsigned char> Frame(unsigned char packetId,
                                 const std::vector<unsigned char>& contents) {
    // The body is its header, written by PutBodyHeader from the packet id and the Contents length,
    // followed by the Contents; BuildFrame then wraps it. If BuildFrame refuses, the result is an
    // empty vector.
    FrameBody body[MAX_BODY_LENGTH];
    PutBodyHeader(body, packetId, static_cast<int>(contents.size()));
    for (size_t i = 0; i < contents.size(); ++i)
        body[BODY_HEADER_LENGTH + i] = contents[i];
    unsigned char frame[MAX_FRAME_LENGTH];
    int length = 0;
    if (!BuildFrame(body, static_cast<int>(contents.size()) + BODY_HEADER_LENGTH + 2, frame,
                    &length))
        return {};
    return std::vector<unsigned char>(frame, frame + length);
}

std::string FrameHex(unsigned char packetId, const std::vector<unsigned char>& contents) {
    std::vector<unsigned char> frame = Frame(packetId, contents);
    return HexText(frame.data(), static_cast<int>(frame.size()));
}

// The value an example frame gives a field.
uint32_t ExampleValue(CommandField field, int code) {
    // Fixed values keep every example frame the same on each run. A template search covers 1000
    // pages, other page counts are 1, and a parameter example sets the line rate to its highest
    // code; any other field gets 0.
    switch (field) {
        case FIELD_BUFFER:
            return 1;
        case FIELD_PAGE:
            return 7;
        case FIELD_SEARCH_START:
            return 0;
        case FIELD_PAGE_COUNT:
            return code == CommandCode::SearchTemplates ? 1000 : 1;
        case FIELD_PARAMETER:
            return BAUD_PARAMETER;
        case FIELD_PARAMETER_VALUE:
            return HIGHEST_BAUD_CODE;
        default:
            return 0;
    }
}

// With offsets an entry reads "`key` (2 bytes, at 1)"; without them the offset part is left out,
// and a width of 1 reads "byte". A list with no fields reads "none".
std::string FieldList(const FieldAt* fields, bool withOffsets) {
    int count = FieldCount(fields);
    if (count == 0)
        return "none";
    std::string text;
    for (int i = 0; i < count; ++i) {
        const FieldRow& row = FieldOf(fields[i].field);
        text += std::string(i ? ", " : "") + "`" + row.key + "` (" + std::to_string(row.width) +
                (row.width == 1 ? " byte" : " bytes") +
                (withOffsets ? ", at " + std::to_string(fields[i].offset) : "") + ")";
    }
    return text;
}

// NO_STREAM falls out of the switch to "none".
std::string StreamText(const CommandStream& stream) {
    switch (stream.direction) {
        case STREAM_FROM_MODULE:
            return "from the module, " + Thousands(stream.bytes) + " bytes";
        case STREAM_TO_MODULE:
            return "from the host, " + Thousands(stream.bytes) + " bytes";
        case NO_STREAM:
            break;
    }
    return "none";
}

std::string Seconds(uint32_t ms) {
    char text[24];
    std::snprintf(text, sizeof text, ms % 1000 == 0 ? "%.0f s" : "%.1f s", ms / 1000.0);
    return text;
}

// The example frames come from the codec, but the prose after the first one states its Length and
// Checksum as fixed text. Changing that example's command or password means changing that prose
// too. The size limits are computed from the codec's constants: Contents are at most
// MAX_FRAME_LENGTH less the frame header and the two checksum bytes.
std::string FrameSection() {
    std::string verify =
        FrameHex(PacketId::Command, {CommandCode::VerifyPassword, 0x00, 0x00, 0x00, 0x00});
    std::string ack = FrameHex(PacketId::Ack, {0x00});
    return "## A frame\n\n"
           "| offset | bytes | field | what it holds |\n"
           "|---|---|---|---|\n"
           "| 0 | 2 | Header | `EF 01` |\n"
           "| 2 | 4 | Address | `FF FF FF FF` |\n"
           "| 6 | 1 | Packet id | `01` a command (from the host), `07` an acknowledgement (from "
           "the "
           "module), `02` a data frame of a stream, `08` its last data frame (the end frame) |\n"
           "| 7 | 2 | Length | the Contents bytes + 2: the Checksum is counted, the packet id and "
           "the Length field itself are not |\n"
           "| 9 | Length - 2 | Contents | a command's code and parameters; an acknowledgement's "
           "confirmation code and reply fields; a stream's data |\n"
           "| 7 + Length | 2 | Checksum | the low 16 bits of the sum of the bytes from the packet "
           "id to the last Contents byte (the packet id, both Length bytes, every Contents byte), "
           "each added as a number 0 to 255 |\n\n"
           "Every number of two bytes or more, in the frame and in the Contents, is big-endian "
           "(the high byte first). A frame is Length + 9 bytes long, at most " +
           std::to_string(MAX_FRAME_LENGTH) + " in either direction, so Contents are at most " +
           std::to_string(MAX_FRAME_LENGTH - FRAME_HEADER_LENGTH - 2) +
           " bytes. The Header and the Address are not in the checksum.\n\n"
           "Example: VerifyPassword with the password `00 00 00 00`:\n\n"
           "```text\n" +
           verify +
           "\n```\n\n"
           "Length `00 07` counts the five Contents bytes (the code `13` and the password) and the "
           "two of the Checksum; the Checksum is `01` + `00` + `07` + `13` + `00` x 4 = `00 1B`. "
           "The module's acknowledgement with code 0:\n\n"
           "```text\n" +
           ack + "\n```\n\n";
}

// Only the reply-value field's key comes from the field table; everything else here is fixed
// prose.
std::string ExchangeSection() {
    return std::string("## An exchange\n\n") +
           "The host sends one command frame and waits; the module answers it with one "
           "acknowledgement (packet id `07`). Its Contents start with the confirmation code: 0 "
           "for success, any other value a refusal, whose meaning is the module's own (see "
           "Confirmation codes). After the code come the command's reply fields where it has "
           "them; any reply may carry a 16-bit value at offset 1 (`" +
           FieldOf(REPLY_VALUE_AT.field).key +
           "`). A host that hears no whole, verified reply within the command's limit gives up "
           "on it.\n\n"
           "A command with a stream is followed, after an acknowledgement with code 0, by data "
           "frames: packet id `02` for each but the last, `08` for the last, each carrying the "
           "next "
           "bytes of the stream as its Contents (the simulated module sends 128 a frame; 32, 64, "
           "128 or 256 are usual). A stream from the module runs in the module's frames; a stream "
           "from the host follows the acknowledgement in the host's frames, and the module does "
           "not acknowledge them.\n\n"
           "A frame whose checksum does not verify is not taken; a host hunts for the next "
           "Header `EF 01` and passes over the bytes before it.\n\n";
}

// Makes two passes over COMMAND_SET in its order. The first writes one table row per command; the
// second writes a subsection per command with its fields, its stream and an example frame.
std::string CommandSection() {
    std::string text =
        "## Commands\n\n"
        "The Contents of a command frame are its code and then its parameters, each "
        "at its offset; a reply's are the confirmation code and then its reply "
        "fields. Offsets count from the first Contents byte.\n\n"
        "| code | command | parameters | reply fields | stream | reply within |\n"
        "|---|---|---|---|---|---|\n";
    for (int i = 0; i < COMMAND_SET_SIZE; ++i) {
        const CommandRow& command = COMMAND_SET[i];
        text += "| `" + Hex(command.code) + "` | " + command.name + " | " +
                FieldList(command.parameters, false) + " | " + FieldList(command.reply, false) +
                " | " + StreamText(command.stream) + " | " + Seconds(command.replyLimitMs) + " |\n";
    }
    text += "\n";
    for (int i = 0; i < COMMAND_SET_SIZE; ++i) {
        const CommandRow& command = COMMAND_SET[i];
        // Unused slots stay 0, and each parameter gets its ExampleValue at the index where the
        // command lists it.
        uint32_t values[MAX_COMMAND_FIELDS] = {};
        for (int f = 0; f < FieldCount(command.parameters); ++f)
            values[f] = ExampleValue(command.parameters[f].field, command.code);
        unsigned char contents[MAX_COMMAND_CONTENTS];
        int length = PutCommand(command, values, contents);
        std::vector<unsigned char> frame =
            Frame(PacketId::Command, std::vector<unsigned char>(contents, contents + length));
        // A fresh TraceContext for each command, so no example's decoding depends on an earlier
        // one.
        TraceContext context;
        std::string decoded =
            DescribeFrame(FRAME_SENT, frame.data(), static_cast<int>(frame.size()), &context);
        // The description's first character is upper-cased, the rest is kept as stored, and a
        // period is added.
        text += "### `" + Hex(command.code) + "` " + command.name + "\n\n" +
                std::string(1, static_cast<char>(std::toupper(command.description[0]))) +
                (command.description + 1) + ".\n\n";
        text += "- Parameters: " + FieldList(command.parameters, true) + ".\n";
        text +=
            "- Reply: the confirmation code" +
            (FieldCount(command.reply) > 0 ? std::string(", then ") + FieldList(command.reply, true)
                                           : std::string()) +
            "; within " + Seconds(command.replyLimitMs) + ".\n";
        // The wording depends on the stream's direction and limit kind. For a limit tied to the
        // line time, StreamLimitMs is worked out at the factory rate, so the text shows one
        // concrete time.
        if (command.stream.direction != NO_STREAM) {
            int factory = FACTORY_BAUD_CODE * BAUD_CODE_UNIT;
            text += "- Stream after code 0: " + StreamText(command.stream) +
                    (command.stream.direction == STREAM_TO_MODULE
                         ? std::string("; the host sends it once the acknowledgement has come")
                     : command.stream.limit == STREAM_WITHIN_LINE_TIME
                         ? "; the host takes the whole stream within twice the line time of its "
                           "frames and one reply limit (" +
                               Seconds(StreamLimitMs(command, factory)) + " at " +
                               Thousands(factory) + " baud)"
                         : "; the host takes the whole stream within one reply limit") +
                    ".\n";
        }
        text += "- Example: `" + HexText(frame.data(), static_cast<int>(frame.size())) + "`, " +
                decoded + ".\n\n";
    }
    return text;
}

std::string FieldSection() {
    std::string text = "## Fields\n\n| field | bytes | what it holds |\n|---|---|---|\n";
    // Covers every field kind from the one after NO_FIELD up to FIELD_KINDS, in enum order; fields
    // shown as raw bytes get a note.
    for (int f = NO_FIELD + 1; f < FIELD_KINDS; ++f) {
        const FieldRow& row = FieldOf(static_cast<CommandField>(f));
        text += std::string("| `") + row.key + "` | " + std::to_string(row.width) + " | " +
                row.description + (row.shown == SHOWN_AS_BYTES ? " (bytes as they are)" : "") +
                " |\n";
    }
    // Each rate in the text is its code times BAUD_CODE_UNIT, so the examples follow the
    // constants.
    text += "\nSystem parameter " + std::to_string(BAUD_PARAMETER) +
            " is the line rate: its value N sets N x " + Thousands(BAUD_CODE_UNIT) + " baud (" +
            std::to_string(FACTORY_BAUD_CODE) + " for " +
            Thousands(FACTORY_BAUD_CODE * BAUD_CODE_UNIT) + ", " +
            std::to_string(HIGHEST_BAUD_CODE) + " for " +
            Thousands(HIGHEST_BAUD_CODE * BAUD_CODE_UNIT) +
            "). The module acknowledges it at the old rate and runs at the new one from then "
            "on.\n\n";
    return text;
}

std::string CodeSection() {
    std::string text =
        "## Confirmation codes\n\n"
        "Code 0 is success. Every other code is a refusal whose meaning is the module's own: "
        "take it from the module's data sheet. These are the simulated module's codes, the "
        "names that quorvel-cli and the dissector give by default (a file of a module's own "
        "replaces them: `quorvel-cli --codes FILE`, the dissector's preference "
        "`quorvel.codes`).\n\n"
        "| code | the simulated module's name |\n|---|---|\n";
    // One row per simulated code name, in the order SimulatorCodeNames gives them.
    for (const CodeName& entry : SimulatorCodeNames())
        text += "| `" + Hex(entry.code) + "` | " + entry.name + " |\n";
    return text;
}

}  // namespace

// The rate range in the line section comes from the baud constants. The HTML comment at the top of
// the output tells readers of the generated file to change the table rather than the file.
std::string ProtocolReference() {
    return "# The module's line protocol\n\n"
           "<!-- Written from the command table (commands/command_set.cpp), the frame codec and "
           "the simulated module's code names by capture/protocol_reference.cpp; capture_test "
           "holds this file to it. Change the table, not this file. -->\n\n"
           "What a host program sends to the fingerprint module and what comes back, as Quorvel's "
           "programs send and read it. Try it against the simulated module (`quorvel-sim`, or "
           "`quorvel-cli --simulate`), watch a host with the tap or the listener, and read the "
           "captures in Wireshark with `quorvel.lua` (see the README).\n\n"
           "## The line\n\n"
           "Asynchronous serial: 8 data bits, no parity, two stop bits (11 bit times a byte), no "
           "flow control. The rate is a multiple of " +
           Thousands(BAUD_CODE_UNIT) + " baud up to " +
           Thousands(HIGHEST_BAUD_CODE * BAUD_CODE_UNIT) + ", " +
           Thousands(FACTORY_BAUD_CODE * BAUD_CODE_UNIT) +
           " as the module comes; SetSystemParameter changes it.\n\n" + FrameSection() +
           ExchangeSection() + CommandSection() + FieldSection() + CodeSection();
}
