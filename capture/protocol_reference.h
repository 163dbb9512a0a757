#pragma once
// The protocol reference for host developers, docs/protocol.md, written from the command table
// (commands/command_set.cpp), the frame codec and the simulated module's code names: the line,
// the frame layout, what Length counts, the checksum, the exchange and its streams, and each
// command with its parameters, its reply, an example frame and its reply limit. A test holds the
// file to this text, so that the reference says what the programs do.
#include <string>

// The whole of docs/protocol.md.
std::string ProtocolReference();
