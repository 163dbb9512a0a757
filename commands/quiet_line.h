#pragma once
// Every login starts on a quiet line. Whatever an earlier run or operation left the module sending
// (the rest of an abandoned image, the late reply of a command cut off by a port change) would
// otherwise be taken for the answer to the first password.
#include <cstdint>

// The longest a login waits for the reply of a command that a port change cut off, counted from
// the cut: no longer than the three password candidates would wait for their own replies.
enum : uint32_t { CUT_OFF_REPLY_WAIT_MS = 3000 };

// When a port change cut off a command that was waiting for its reply, lets one frame arrive
// within the time that command's limit still gave it (and within CUT_OFF_REPLY_WAIT_MS of the
// cut) and drops it; then drops whatever is still arriving, until the line has been quiet for one
// read wait, for at most the time the longest stream (an image) takes at the port's rate. The
// caller holds the link, or is the only one using the port.
void QuietLineBeforeLogin();
