#include "commands/command_transaction.h"

#include <cstring>

#include "link/frame_exchange.h"

namespace {

// One command frame out, one reply frame into reply (cleared first). false when the command did
// not go out or no verified frame came back, with the status in *status.
bool Exchange(const unsigned char* contents, int contentsLength, uint32_t timeLimitMs,
              unsigned char* reply, CommandStatus* status) {
    unsigned char request[MAX_FRAME_LENGTH];
    std::memset(request, 0, sizeof request);
    std::memset(reply, 0, MAX_FRAME_LENGTH);
    PutBodyHeader(request, PacketId::Command, contentsLength);
    std::memcpy(request + BODY_HEADER_LENGTH, contents, static_cast<size_t>(contentsLength));
    if (!SendFrameBody(request)) {
        *status = SendFailed;
        return false;
    }
    if (!ReceiveFrameBody(reply, timeLimitMs)) {
        *status = NoReply;
        return false;
    }
    return true;
}

}  // namespace

CommandStatus RunCommandForData(const unsigned char* contents, int contentsLength,
                                uint32_t timeLimitMs, unsigned char* replyData, int capacity,
                                int* replyLength) {
    unsigned char reply[MAX_FRAME_LENGTH];
    CommandStatus status = NoReply;
    *replyLength = 0;
    if (!Exchange(contents, contentsLength, timeLimitMs, reply, &status))
        return status;
    if (reply[0] != PacketId::Ack)
        return NotAck;
    // Length counts the Checksum's two bytes as well.
    int length = BodyLengthField(reply) - 2;
    *replyLength = length;
    int data = length - 1;
    if (data > capacity)
        data = capacity;
    if (data > 0)
        std::memcpy(replyData, reply + BODY_HEADER_LENGTH + 1, static_cast<size_t>(data));
    return reply[3];
}

CommandStatus RunCommand(const unsigned char* contents, int contentsLength, uint32_t timeLimitMs,
                         int* value) {
    unsigned char reply[MAX_FRAME_LENGTH];
    CommandStatus status = NoReply;
    if (!Exchange(contents, contentsLength, timeLimitMs, reply, &status))
        return status;
    // Fields the reply does not carry read as 0, since the buffer was cleared.
    if (value)
        *value = reply[4] * 256 + reply[5];
    if (reply[0] != PacketId::Ack)
        return NotAck;
    return reply[3];
}
