#pragma once
// The command set as the Wireshark dissector holds it: the Lua text between the lines
// "-- BEGIN COMMAND SET" and "-- END COMMAND SET" of capture/quorvel.lua, written from the command
// table. A test holds the file's block to this text, so the dissector cannot drift from the table.
#include <string>

// The block's lines, each ended by a newline, without the two marker lines.
std::string DissectorCommandSet();

// The simulated module's names of its confirmation codes (capture/code_names.h) as the dissector
// holds them, between "-- BEGIN CONFIRMATION CODES" and "-- END CONFIRMATION CODES": its default
// names, which a file named in its preference replaces.
std::string DissectorCodeNames();
