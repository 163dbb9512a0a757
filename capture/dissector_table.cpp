/*
 * Writes the dissector's Lua command-set block from the command tables: first the baud and
 * reply-value constants, then one entry per field kind, then one entry per command keyed by its
 * code. Every string goes through Quoted so table text cannot end a Lua string early, and field
 * layouts become { key, offset } pairs that the dissector reads against a frame's Contents.
 */
#include "capture/dissector_table.h"

#include <cstdio>

#include "commands/command_set.h"

namespace {

// Quote and backslash get a backslash before them, so say "hi" becomes "say \"hi\"".
std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            quoted += '\\';
        quoted += *c;
    }
    return quoted + "\"";
}

// A row's fields as Lua: { { "buffer", 1 }, { "page", 2 } }.
std::string Layout(const FieldAt* fields) {
    int count = FieldCount(fields);
    if (count == 0)
        return "{}";
    std::string text = "{ ";
    for (int i = 0; i < count; ++i) {
        // Every pair after the first is led by a comma, so no trailing comma is written.
        text += (i ? ", { " : "{ ") + Quoted(FieldOf(fields[i].field).key) + ", " +
                std::to_string(fields[i].offset) + " }";
    }
    return text + " }";
}

const char* StreamWord(StreamDirection direction) {
    switch (direction) {
        case STREAM_FROM_MODULE:
            return "from module";
        case STREAM_TO_MODULE:
            return "to module";
        // NO_STREAM leaves the switch and reads "none", as does any value outside the enum.
        case NO_STREAM:
            break;
    }
    return "none";
}

}  // namespace

std::string DissectorCommandSet() {
    std::string lua;
    lua += "local BAUD_PARAMETER, BAUD_CODE_UNIT = " + std::to_string(BAUD_PARAMETER) + ", " +
           std::to_string(BAUD_CODE_UNIT) + "\n";
    lua +=
        "local BAUD_PARAMETER_FIELD, BAUD_VALUE_FIELD = " + Quoted(FieldOf(FIELD_PARAMETER).key) +
        ", " + Quoted(FieldOf(FIELD_PARAMETER_VALUE).key) + "\n";
    lua += "local REPLY_VALUE = { " + Quoted(FieldOf(REPLY_VALUE_AT.field).key) + ", " +
           std::to_string(REPLY_VALUE_AT.offset) + " }\n";

    lua +=
        "\n-- The fields of commands and replies: quorvel.<key>, the word that a frame's "
        "description\n-- names it by, its label, its width in bytes, how it is shown.\n";
    lua += "local set_fields = {\n";
    // Runs from NO_FIELD + 1 to FIELD_KINDS - 1, so neither the placeholder nor the count gets a
    // table row.
    for (int f = NO_FIELD + 1; f < FIELD_KINDS; ++f) {
        const FieldRow& field = FieldOf(static_cast<CommandField>(f));
        lua += "    { key = " + Quoted(field.key) + ", word = " + Quoted(field.word) +
               ", label = " + Quoted(field.label) + ", width = " + std::to_string(field.width) +
               ", shown = " + (field.shown == SHOWN_AS_BYTES ? "\"bytes\"" : "\"number\"") +
               ",\n      description = " + Quoted(field.description) + " },\n";
    }
    lua += "}\n";

    lua +=
        "\n-- The commands by code: parameter and reply fields are { key, offset in the Contents "
        "},\n-- the code or the confirmation code at offset 0.\n";
    lua += "local command_set = {\n";
    for (int i = 0; i < COMMAND_SET_SIZE; ++i) {
        const CommandRow& command = COMMAND_SET[i];
        char code[8];
        // Keys are written as Lua hex literals such as 0x0A, so the dissector indexes the table by
        // the same number a frame carries.
        std::snprintf(code, sizeof code, "0x%02X", command.code);
        lua += std::string("    [") + code + "] = {\n";
        lua += "        name = " + Quoted(command.name) + ",\n";
        lua += "        description = " + Quoted(command.description) + ",\n";
        lua += "        parameters = " + Layout(command.parameters) + ",\n";
        lua += "        reply = " + Layout(command.reply) + ",\n";
        lua += "        stream = " + Quoted(StreamWord(command.stream.direction)) + ",\n";
        lua += "    },\n";
    }
    lua += "}\n";
    return lua;
}
