#pragma once
// What the module says of itself: its system parameters (the library's size among them) and its
// index table, one bit for each library page that holds a template; both are rows of the command
// set (commands/command_set.h), which lays out their replies. Each function makes exactly one
// attempt: one command frame out, one reply frame in, within the row's limit (16,000 ms). A module
// that does not know the command answers with a nonzero code, or not at all.
#include <cstdint>

#include "commands/command_status.h"

// The Contents after the code in each reply.
enum { SYSTEM_PARAMETERS_LENGTH = 16, INDEX_TABLE_LENGTH = 32 };
// The index table comes in table pages 0..3 of 256 library pages each.
enum { INDEX_TABLE_PAGES = 4, PAGES_PER_INDEX_TABLE = 256 };

struct SystemParameters {
    int statusRegister;
    int systemIdentifier;
    int librarySize;  // the library's pages
    int securityLevel;
    uint32_t deviceAddress;
    int packetSizeCode;
    int baudMultiple;  // the line runs at baudMultiple x 9600 baud
};

// ReadSystemParameters (0x0F). On code 0 the reply's 16 bytes fill parameters: every field two
// bytes, big-endian, the device address four. A reply of code 0 too short to hold them counts as
// no valid reply (NoReply).
[[nodiscard]] CommandStatus ReadSystemParameters(SystemParameters* parameters);

// ReadIndexTable (0x1F) of one table page, 0..3 (any other is refused before anything is sent).
// On code 0 bits receives the reply's 32 bytes: library page tablePage x 256 + i is occupied when
// bit i % 8 of byte i / 8 is set. A reply of code 0 too short to hold them counts as NoReply.
[[nodiscard]] CommandStatus ReadIndexTable(int tablePage, unsigned char* bits);

// Whether page is marked in the bits of its table page.
inline bool IndexTableMarks(const unsigned char* bits, int page) {
    int i = page % PAGES_PER_INDEX_TABLE;
    return (bits[i / 8] >> (i % 8)) & 1;
}
