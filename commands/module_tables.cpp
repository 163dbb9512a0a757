#include "commands/module_tables.h"

#include "commands/command_set.h"
#include "commands/command_transaction.h"
#include "commands/link_lock.h"

namespace {

// A command of the set with its parameters, whose reply carries all of its row's reply fields:
// one transaction with the link to itself, within the row's reply limit. The reply's Contents
// after the code go into data (the fields' bytes). A reply of code 0 too short for them counts as
// no valid reply.
CommandStatus RunForFields(unsigned char code, const uint32_t* parameters, unsigned char* data) {
    const CommandRow* command = FindCommand(code);
    if (!command)
        return BadArgument;
    unsigned char contents[MAX_COMMAND_CONTENTS];
    int length = PutCommand(*command, parameters, contents);
    int fields = FieldsLength(command->reply) - 1;
    if (!AcquireLink(command->replyLimitMs))
        return SendFailed;
    int replyLength = 0;
    CommandStatus status =
        RunCommandForData(contents, length, command->replyLimitMs, data, fields, &replyLength);
    ReleaseLink();
    if (status == 0 && replyLength < 1 + fields)
        return NoReply;
    return status;
}

// A reply field's value as its row lays it out in data (the Contents after the code).
uint32_t ReplyField(unsigned char code, CommandField field, const unsigned char* data) {
    const CommandRow* command = FindCommand(code);
    for (int i = 0; command && i < FieldCount(command->reply); ++i) {
        if (command->reply[i].field == field) {
            // data starts after the code, at offset 1 of the Contents.
            FieldAt at = command->reply[i];
            --at.offset;
            return FieldValue(data, at);
        }
    }
    return 0;
}

}  // namespace

CommandStatus ReadSystemParameters(SystemParameters* parameters) {
    if (!parameters)
        return BadArgument;
    unsigned char data[SYSTEM_PARAMETERS_LENGTH] = {};
    unsigned char code = CommandCode::ReadSystemParameters;
    CommandStatus status = RunForFields(code, nullptr, data);
    if (status != 0)
        return status;
    auto field = [&](CommandField which) {
        return static_cast<int>(ReplyField(code, which, data));
    };
    parameters->statusRegister = field(FIELD_STATUS_REGISTER);
    parameters->systemIdentifier = field(FIELD_SYSTEM_IDENTIFIER);
    parameters->librarySize = field(FIELD_LIBRARY_SIZE);
    parameters->securityLevel = field(FIELD_SECURITY_LEVEL);
    parameters->deviceAddress = ReplyField(code, FIELD_DEVICE_ADDRESS, data);
    parameters->packetSizeCode = field(FIELD_PACKET_SIZE_CODE);
    parameters->baudMultiple = field(FIELD_BAUD_MULTIPLE);
    return 0;
}

CommandStatus ReadIndexTable(int tablePage, unsigned char* bits) {
    if (!bits || tablePage < 0 || tablePage >= INDEX_TABLE_PAGES)
        return BadArgument;
    const uint32_t parameters[] = {static_cast<uint32_t>(tablePage)};
    return RunForFields(CommandCode::ReadIndexTable, parameters, bits);
}
