#pragma once
// Names the frames of a trace in the module's terms: a command with its parameters from the
// command table, an acknowledgement with its code and value, a data or end frame with its length
// and the running total of its stream; and says what a receive passed over or gave up on.
//
// The module answers commands in the order they came: a reply answers the oldest command still
// unanswered, and a command whose reply limit passes without one got none. A stream is open from
// the acknowledgement (code 0) of a command that has one to its end frame; a data frame at any
// other time belongs to no stream.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/frame_exchange.h"

// What the trace has seen so far: the commands not yet answered, the stream that is open and the
// data bytes it carried.
struct TraceContext {
    struct Unanswered {
        int command;
        uint64_t sentUs;
    };
    int lastCommand = -1;  // the command the last reply answered, or the last command sent
    std::deque<Unanswered> unanswered;
    int streamCommand = -1;  // the open stream's command; -1 when none is open
    bool streamFromModule = true;
    int streamTotal = 0;
};

// The description of a whole frame, after the context; updates the context. Without times, a
// reply answers the last command sent.
std::string DescribeFrame(FrameDirection direction, const unsigned char* frame, int length,
                          TraceContext* context);

// The same for a frame at timeUs (on any clock, the same for every call): a reply is matched to
// the oldest unanswered command and its description ends with the command and the time it took
// ("; CaptureImage's reply after 0.402 s"). What is worth a warning goes to *warnings, one line
// each: a command sent while another is unanswered, a command that got no reply within its limit,
// a reply to no command, a data frame outside any stream.
std::string DescribeTimedFrame(FrameDirection direction, const unsigned char* frame, int length,
                               uint64_t timeUs, TraceContext* context,
                               std::vector<std::string>* warnings);

// A reply from the module at timeUs that is no frame to describe (it failed verification): it
// answers the oldest unanswered command all the same. "VerifyPassword's reply after 0.004 s", or
// "a reply to no command".
std::string MatchReply(uint64_t timeUs, TraceContext* context, std::vector<std::string>* warnings);

// The commands whose reply limit has passed by nowUs, one warning line each, taken off the
// context; with atEnd, every command still unanswered (the line has ended).
std::vector<std::string> UnansweredCommands(TraceContext* context, uint64_t nowUs, bool atEnd);

// Why a whole frame (as cut at Length + 9 bytes, count bytes in all) failed verification:
// "checksum 00 0B, computed 00 0A", "address 00 00 00 01 is not FF FF FF FF", ...
std::string DescribeRejection(const unsigned char* frame, int length, int count);

// Bytes in hex as the trace shows them: "EF 01 FF".
std::string HexText(const unsigned char* bytes, int count);

// The description of a receive's event: "dropped 3 bytes while hunting for a header", "rejected:
// checksum 01 23, computed 01 24", "time-out: no frame within 16000 ms".
std::string DescribeLinkEvent(const LinkEvent& event);
