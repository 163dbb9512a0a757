#pragma once
// The names of the module's commands, as messages and the trace give them: the command set's.
#include <string>

// The module command of a command code, as the program names it ("DeleteTemplates"); "command
// 0xNN" for a code it does not send.
std::string CommandName(int code);
