#pragma once
// Transfers that move more than one frame holds: feature data in both directions and the finger
// image from the module. Each opens with a command transaction; data frames follow only when the
// module acknowledges it with code 0.
#include <atomic>
#include <cstdint>

#include "commands/command_set.h"
#include "commands/command_status.h"
#include "link/frame_codec.h"

// The bytes on the line of a stream that carries dataBytes, in frames of the smallest size a
// module sends (32 data bytes), with one frame of the longest kind more: what a stream can still
// send after the host gave up on it.
enum { SMALLEST_STREAM_CHUNK = 32, FRAME_OVERHEAD = FRAME_HEADER_LENGTH + 2 };
constexpr unsigned StreamLineBytes(int dataBytes) {
    return static_cast<unsigned>(dataBytes +
                                 (dataBytes + SMALLEST_STREAM_CHUNK - 1) / SMALLEST_STREAM_CHUNK *
                                     FRAME_OVERHEAD +
                                 MAX_FRAME_LENGTH);
}

// The longest an image stream may run, from the module's acknowledgement to its end frame, on a
// line at baudRate: twice the line time of the largest image (a whole image in the smallest
// frames, StreamLineBytes(PACKED_IMAGE_SIZE), at 11 bit times a byte) and one frame's reply limit
// more. A module that keeps a stream going past it (frames without data, bytes that trickle) is
// given up on at the next frame. 35,054 ms at 57,600 baud, 25,527 ms at 115,200; a rate of 0 or
// less is taken as 9,600, the slowest a module runs at.
uint32_t ImageStreamLimitMs(int baudRate);
// How long a command's stream from the module may run as a whole, as its row says: one reply
// limit, or the line time of its bytes as above (the image).
uint32_t StreamLimitMs(const CommandRow& command, int baudRate);

// A host-side template: 512 bytes and a length in bytes (0 = empty).
struct TemplateStore {
    unsigned char bytes[TEMPLATE_SIZE];
    int length;
};
extern TemplateStore enrolledTemplate;  // filled by host enroll
extern TemplateStore capturedTemplate;  // filled by host capture

// The last finger image: 256 x 288 pixels of 8 bits, rows from the top.
extern unsigned char RawImage[IMAGE_PIXELS];
// 0 until the first image transfer reaches its end, then twice the image bytes received. Written
// by the worker, read by the UI thread when it repaints.
extern std::atomic<int> imagePixelCount;
// Data bytes per frame that WriteFeatures sends; the dialog sets it to 128 before every open.
extern int transferChunkSize;

// Reads feature buffer 1 into destination (512 bytes). On reaching the end frame, storedLength
// receives the number of bytes stored.
[[nodiscard]] CommandStatus ReadFeatures(unsigned char* destination, int* storedLength);
// Writes count bytes (1..) into feature buffer 1..3, transferChunkSize bytes per frame.
[[nodiscard]] CommandStatus WriteFeatures(FeatureBuffer buffer, const unsigned char* data,
                                          int count);
// Reads the last captured image, expands it from 4 to 8 bits per pixel into RawImage.
[[nodiscard]] CommandStatus ReadImage();
