#pragma once
// The command set as the Wireshark dissector holds it: the Lua text between the lines
// "-- BEGIN COMMAND SET" and "-- END COMMAND SET" of capture/quorvel.lua, written from the command
// table. A test holds the file's block to this text, so the dissector cannot drift from the table.
#include <string>

// The block's lines, each ended by a newline, without the two marker lines.
std::string DissectorCommandSet();
