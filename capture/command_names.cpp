/*
 * Names a command code from the command set, falling back to its hex code masked to one byte.
 */
#include "capture/command_names.h"

#include <cstdio>

#include "commands/command_set.h"

std::string CommandName(int code) {
    if (const CommandRow* command = FindCommand(code))
        return command->name;
    char text[32];
    std::snprintf(text, sizeof text, "command 0x%02X", code & 0xFF);
    return text;
}
