#include "commands/bulk_transfers.h"

#include <cstring>

#include "commands/command_transaction.h"
#include "commands/link_lock.h"
#include "commands/module_commands.h"
#include "link/frame_exchange.h"
#include "link/line_drain.h"
#include "link/module_port.h"
#include "link/tick_counter.h"

TemplateStore enrolledTemplate;
TemplateStore capturedTemplate;
unsigned char RawImage[IMAGE_PIXELS];
std::atomic<int> imagePixelCount{0};
int transferChunkSize = 128;

namespace {

enum { MAX_CONTENTS_LENGTH = MAX_BODY_LENGTH - BODY_HEADER_LENGTH };

// The pixels of an image as they are expanded, before they replace the packed stream.
unsigned char expandedImage[IMAGE_PIXELS];

// Receives the next frame of a stream from the module into a cleared body. Returns the number of
// data bytes it carries, or -1 when no valid frame came within the limit.
int ReceiveStreamFrame(unsigned char* body) {
    std::memset(body, 0, MAX_FRAME_LENGTH);
    if (!ReceiveFrameBody(body, REPLY_LIMIT_MS))
        return -1;
    int count = BodyLengthField(body) - 2;
    return count < 0 ? 0 : count;
}

bool IsRefusalInStream(const unsigned char* body) {
    return body[0] == PacketId::Ack && body[BODY_HEADER_LENGTH] != 0;
}

// What a stream from the module brought: its data bytes, and whether an Ack with a nonzero code
// came among its frames.
struct StreamReceived {
    int stored;
    bool refused;
};

// Receives a stream into destination until its end frame; each frame may take the whole reply
// limit, and the stream as a whole streamLimitMs. Every frame's Contents are data, whatever its
// packet id, and every frame counts against the stream's limit, one that carries none too. 0 at
// the end frame; NoReply when a frame did not come or failed verification, when the whole stream
// took too long, or when it would carry more than capacity bytes (the caller drops what is left
// on the line).
CommandStatus ReceiveStream(unsigned char* destination, int capacity, uint32_t streamLimitMs,
                            StreamReceived* received) {
    uint32_t start = ReadTickCount();
    *received = {0, false};
    for (;;) {
        unsigned char body[MAX_FRAME_LENGTH];
        int count = ReceiveStreamFrame(body);
        if (count < 0)
            return NoReply;
        if (IsRefusalInStream(body))
            received->refused = true;
        if (received->stored + count > capacity)
            return NoReply;
        std::memcpy(destination + received->stored, body + BODY_HEADER_LENGTH,
                    static_cast<size_t>(count));
        received->stored += count;
        // The whole-stream limit is tested before the end frame is recognised.
        if (ElapsedMs(start, ReadTickCount()) > streamLimitMs)
            return NoReply;
        if (body[0] == PacketId::EndData)
            return 0;
    }
}

// An upload that ends before its end frame, or whose opening reply did not verify (the module
// may have acknowledged it and be streaming), leaves the module sending: the rest of the stream
// is let arrive and dropped before the link goes to the next command, whose reply it would
// otherwise be taken for. The transfer's status stays what it was.
CommandStatus DropStreamRemains(CommandStatus status, int capacity) {
    (void)DrainModulePortInput(StreamLineBytes(capacity));
    return status;
}

// The opening command of a transfer, by its row: its Contents, and the stream its row opens.
struct TransferOpening {
    const CommandRow* command;
    unsigned char contents[MAX_COMMAND_CONTENTS];
    int length;
};

TransferOpening OpeningOf(unsigned char code, const uint32_t* parameters) {
    TransferOpening opening{FindCommand(code), {}, 0};
    opening.length = PutCommand(*opening.command, parameters, opening.contents);
    return opening;
}

// The opening command of an upload; the replies after which the module may still be streaming
// are those that did not verify as an Ack.
CommandStatus OpenUpload(const TransferOpening& upload, int capacity) {
    CommandStatus status =
        RunCommand(upload.contents, upload.length, upload.command->replyLimitMs, nullptr);
    if (status == NoReply || status == NotAck)
        return DropStreamRemains(status, capacity);
    return status;
}

// A transfer holds the link from its opening command to its last frame.
CommandStatus ReadFeaturesHeld(unsigned char* destination, int* storedLength) {
    // Buffer 1.
    const uint32_t buffer[] = {1};
    TransferOpening upload = OpeningOf(CommandCode::ReadFeatures, buffer);
    CommandStatus status = OpenUpload(upload, TEMPLATE_SIZE);
    if (status != 0)
        return status;
    // 16,000 ms for each frame, and 16,000 ms from the acknowledgement to the end frame.
    StreamReceived received;
    uint32_t streamLimitMs = StreamLimitMs(*upload.command, ModulePortBaudRate());
    if (ReceiveStream(destination, TEMPLATE_SIZE, streamLimitMs, &received) != 0)
        return DropStreamRemains(NoReply, TEMPLATE_SIZE);
    *storedLength = received.stored;
    if (received.stored == 0)
        return NoReply;
    return received.refused ? NotAck : 0;
}

CommandStatus WriteFeaturesHeld(FeatureBuffer buffer, const unsigned char* data, int count) {
    const uint32_t parameters[] = {static_cast<uint32_t>(buffer)};
    TransferOpening download = OpeningOf(CommandCode::WriteFeatures, parameters);
    CommandStatus status =
        RunCommand(download.contents, download.length, download.command->replyLimitMs, nullptr);
    if (status != 0)
        return status;

    int sent = 0;
    for (;;) {
        // Read afresh before every frame; a size that cannot make a frame ends the transfer.
        int chunk = transferChunkSize;
        if (chunk < 1 || chunk > MAX_CONTENTS_LENGTH)
            return SendFailed;
        int left = count - sent;
        bool last = left <= chunk;
        int carried = last ? left : chunk;
        unsigned char body[MAX_FRAME_LENGTH];
        std::memset(body, 0, sizeof body);
        PutBodyHeader(body, last ? PacketId::EndData : PacketId::Data, carried);
        std::memcpy(body + BODY_HEADER_LENGTH, data + sent, static_cast<size_t>(carried));
        if (!SendFrameBody(body))
            return SendFailed;
        sent += carried;
        if (last)
            return 0;
    }
}

CommandStatus ReadImageHeld() {
    TransferOpening upload = OpeningOf(CommandCode::ReadImage, nullptr);
    CommandStatus status = OpenUpload(upload, IMAGE_PIXELS);
    if (status != 0)
        return status;

    // The packed stream lands at the start of RawImage; each frame may take the whole limit, and
    // the stream as a whole what the line's rate allows for the largest image, so that a module
    // that never ends its stream cannot hold the link for ever.
    StreamReceived received;
    uint32_t streamLimitMs = StreamLimitMs(*upload.command, ModulePortBaudRate());
    if (ReceiveStream(RawImage, IMAGE_PIXELS, streamLimitMs, &received) != 0)
        return DropStreamRemains(NoReply, IMAGE_PIXELS);

    // Two pixels per byte, the left one in the high nibble; each 4-bit value becomes value * 16.
    // All packed bytes are expanded, however many arrived.
    for (int i = 0; i < PACKED_IMAGE_SIZE; ++i) {
        unsigned char packed = RawImage[i];
        expandedImage[2 * i] = static_cast<unsigned char>(packed & 0xF0);
        expandedImage[2 * i + 1] = static_cast<unsigned char>((packed & 0x0F) << 4);
    }
    imagePixelCount = 2 * received.stored;
    std::memcpy(RawImage, expandedImage, sizeof expandedImage);
    // An Ack with a nonzero code inside the stream still lets the image through, as a failure.
    return received.refused ? NoReply : 0;
}

}  // namespace

uint32_t ImageStreamLimitMs(int baudRate) {
    return StreamLimitMs(*FindCommand(CommandCode::ReadImage), baudRate);
}

uint32_t StreamLimitMs(const CommandRow& command, int baudRate) {
    if (command.stream.limit != STREAM_WITHIN_LINE_TIME)
        return REPLY_LIMIT_MS;
    enum : uint64_t { BIT_TIMES_PER_BYTE = 11, SLOWEST_RATE = 9600 };
    uint64_t rate = baudRate > 0 ? static_cast<uint64_t>(baudRate) : SLOWEST_RATE;
    uint64_t bitTimes = 2 * uint64_t{StreamLineBytes(command.stream.bytes)} * BIT_TIMES_PER_BYTE;
    // Rounded up: the limit never falls short of the line time.
    uint64_t lineMs = (bitTimes * 1000 + rate - 1) / rate;
    return static_cast<uint32_t>(lineMs + REPLY_LIMIT_MS);
}

CommandStatus ReadFeatures(unsigned char* destination, int* storedLength) {
    if (!destination || !storedLength)
        return BadArgument;
    if (!AcquireLink(REPLY_LIMIT_MS))
        return SendFailed;
    CommandStatus status = ReadFeaturesHeld(destination, storedLength);
    ReleaseLink();
    return status;
}

CommandStatus WriteFeatures(FeatureBuffer buffer, const unsigned char* data, int count) {
    if (buffer < 1 || buffer > 3 || !data || count <= 0)
        return BadArgument;
    if (!AcquireLink(REPLY_LIMIT_MS))
        return SendFailed;
    CommandStatus status = WriteFeaturesHeld(buffer, data, count);
    ReleaseLink();
    return status;
}

CommandStatus ReadImage() {
    if (!AcquireLink(REPLY_LIMIT_MS))
        return SendFailed;
    CommandStatus status = ReadImageHeld();
    ReleaseLink();
    return status;
}
