#include "commands/module_tables.h"

#include "commands/command_transaction.h"
#include "commands/link_lock.h"
#include "commands/module_commands.h"

namespace {

enum { READ_SYSTEM_PARAMETERS = 0x0F, READ_INDEX_TABLE = 0x1F };

// One transaction with the link to itself, for a reply of exactly `length` bytes after the code.
CommandStatus RunForData(const unsigned char* contents, int contentsLength, unsigned char* data,
                         int length) {
    if (!AcquireLink(REPLY_LIMIT_MS))
        return SendFailed;
    int replyLength = 0;
    CommandStatus status =
        RunCommandForData(contents, contentsLength, REPLY_LIMIT_MS, data, length, &replyLength);
    ReleaseLink();
    if (status == 0 && replyLength < 1 + length)
        return NoReply;
    return status;
}

int Word(const unsigned char* at) {
    return at[0] * 256 + at[1];
}

}  // namespace

CommandStatus ReadSystemParameters(SystemParameters* parameters) {
    if (!parameters)
        return BadArgument;
    const unsigned char contents[] = {READ_SYSTEM_PARAMETERS};
    unsigned char data[SYSTEM_PARAMETERS_LENGTH] = {};
    CommandStatus status = RunForData(contents, 1, data, SYSTEM_PARAMETERS_LENGTH);
    if (status != 0)
        return status;
    parameters->statusRegister = Word(data);
    parameters->systemIdentifier = Word(data + 2);
    parameters->librarySize = Word(data + 4);
    parameters->securityLevel = Word(data + 6);
    parameters->deviceAddress = static_cast<uint32_t>(data[8]) << 24 |
                                static_cast<uint32_t>(data[9]) << 16 |
                                static_cast<uint32_t>(data[10]) << 8 | data[11];
    parameters->packetSizeCode = Word(data + 12);
    parameters->baudMultiple = Word(data + 14);
    return 0;
}

CommandStatus ReadIndexTable(int tablePage, unsigned char* bits) {
    if (!bits || tablePage < 0 || tablePage >= INDEX_TABLE_PAGES)
        return BadArgument;
    const unsigned char contents[] = {READ_INDEX_TABLE, static_cast<unsigned char>(tablePage)};
    return RunForData(contents, 2, bits, INDEX_TABLE_LENGTH);
}
