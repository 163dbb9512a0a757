/*
 * Adds up the bytes a campaign puts on the serial line from fixed-size command and reply frames,
 * and turns a byte count into seconds. The per-step constants below are built from FrameBytes
 * once, then multiplied in LineBytesOf by the finger, attempt and impostor-comparison counts that
 * the planner's arithmetic gives.
 */
#include "cli/campaign/campaign_line_time.h"

#include "cli/campaign/campaign_plan.h"

namespace {

enum { FRAME_OVERHEAD = 11, TEMPLATE_BYTES = 512, BITS_PER_BYTE = 11 };

// A command of `contents` bytes and its acknowledgement of `reply` bytes.
long long Exchange(int contents, int reply) {
    // A command and its acknowledgement are separate frames, so each pays the frame overhead:
    // Exchange(1, 1) is 12 + 12 = 24 bytes.
    return FrameBytes(contents) + FrameBytes(reply);
}

const long long kCapture = Exchange(1, 1);
const long long kExtract = Exchange(2, 1);
const long long kMerge = Exchange(1, 1);
const long long kStoreOrLoad = Exchange(4, 1);
const long long kMatch = Exchange(1, 3);
const long long kStreamCommand = Exchange(2, 1);  // ReadFeatures or WriteFeatures

}  // namespace

long long FrameBytes(int contents) {
    return FRAME_OVERHEAD + contents;
}

long long StreamBytes(int dataBytes, int chunk) {
    if (chunk < 1)
        return 0;
    // Rounds up, so a partial last chunk still takes a frame: 512 bytes in chunks of 128 make 4
    // frames, 4 * 11 + 512 = 556 bytes.
    long long frames = (dataBytes + chunk - 1) / chunk;
    return frames * FRAME_OVERHEAD + dataBytes;
}

long long ImpostorComparisonBytes(int chunk) {
    return kStreamCommand + StreamBytes(TEMPLATE_BYTES, chunk) + kMatch;
}

long long GenuineAttemptBytes(int chunk) {
    return kCapture + kExtract + kStreamCommand + StreamBytes(TEMPLATE_BYTES, chunk) +
           kStoreOrLoad + kMatch;
}

long long EnrolmentBytes() {
    return 2 * (kCapture + kExtract) + kMerge + kStoreOrLoad;
}

CampaignLineBytes LineBytesOf(int fingers, int attemptsPerFinger, int chunk) {
    CampaignLineBytes bytes;
    if (fingers < 1 || attemptsPerFinger < 0)
        return bytes;
    bytes.enrolment = fingers * EnrolmentBytes();
    bytes.genuine =
        static_cast<long long>(fingers) * attemptsPerFinger * GenuineAttemptBytes(chunk);
    // The impostor bytes also hold one template load per finger, made before any comparison.
    bytes.impostor = fingers * kStoreOrLoad + ImpostorComparisonsOf(fingers, attemptsPerFinger) *
                                                  ImpostorComparisonBytes(chunk);
    return bytes;
}

double LineSeconds(long long bytes, int baud) {
    return baud > 0 ? static_cast<double>(bytes) * BITS_PER_BYTE / baud : 0.0;
}
