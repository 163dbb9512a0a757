#pragma once
// Names the frames of a trace in the module's terms: a command with its parameters from the
// command table, an acknowledgement with its code and value, a data or end frame with its length
// and the running total of its stream; and says what a receive passed over or gave up on.
#include <string>

#include "link/frame_exchange.h"

// What the trace has seen so far: the last command and the data bytes of its stream.
struct TraceContext {
    int lastCommand = -1;
    int streamTotal = 0;
};

// The description of a whole frame, after the context's last command; updates the context.
std::string DescribeFrame(FrameDirection direction, const unsigned char* frame, int length,
                          TraceContext* context);

// Why a whole frame (as cut at Length + 9 bytes, count bytes in all) failed verification:
// "checksum 00 0B, computed 00 0A", "address 00 00 00 01 is not FF FF FF FF", ...
std::string DescribeRejection(const unsigned char* frame, int length, int count);

// Bytes in hex as the trace shows them: "EF 01 FF".
std::string HexText(const unsigned char* bytes, int count);

// The description of a receive's event: "dropped 3 bytes while hunting for a header", "rejected:
// checksum 01 23, computed 01 24", "time-out: no frame within 16000 ms".
std::string DescribeLinkEvent(const LinkEvent& event);
