#pragma once
// The bytes that a campaign puts on the line, both ways, frame by frame, and the time they take:
// 11 bit times a byte (a start bit, 8 data bits and 2 stop bits). Every frame is 11 bytes around
// its Contents (start code, address, packet id, length, checksum). Only the line is counted: the
// module's own time (a capture takes about 0.4 s) and the operator's come on top.
//
// Enrolment, per finger: CaptureImage, ExtractFeatures, twice; MergeFeatures; StoreTemplate.
// A genuine attempt: CaptureImage, ExtractFeatures, ReadFeatures (its 512 bytes to the host),
// LoadTemplate (its finger's template), MatchFeatures.
// Impostor comparisons: LoadTemplate once per enrolled finger; then per comparison WriteFeatures
// (an attempt's 512 bytes back) and MatchFeatures.
// The waits for a finger or its lift ask CaptureImage again; those repeats are not counted.

// A frame with `contents` bytes of Contents.
long long FrameBytes(int contents);
// The data and end frames of a stream of `dataBytes` in frames of `chunk` data bytes.
long long StreamBytes(int dataBytes, int chunk);

// One impostor comparison: WriteFeatures with its stream, MatchFeatures.
long long ImpostorComparisonBytes(int chunk);
long long GenuineAttemptBytes(int chunk);
long long EnrolmentBytes();

struct CampaignLineBytes {
    long long enrolment = 0, genuine = 0, impostor = 0;
    long long total() const { return enrolment + genuine + impostor; }
};

CampaignLineBytes LineBytesOf(int fingers, int attemptsPerFinger, int chunk);

// Seconds the line takes for `bytes` at `baud`.
double LineSeconds(long long bytes, int baud);
