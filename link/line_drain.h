#pragma once
// Clearing the line of what the module is still sending: the rest of a stream that the host gave
// up on, or the late reply of a command cut off by a port change. A purge drops only what has
// arrived; on a real line the rest is still coming at the line's rate.

// Purges unread input, then reads and drops bytes until one read wait passes with nothing (the
// line is quiet), until maxBytes have been dropped, or until maxBytes would have taken their time
// at the port's rate (11 bit times a byte) and one read wait more, whichever comes first. A quiet
// read wait in the middle of a frame, or after a data frame (a stream with more to come), does not
// end it: a sender that pauses is waited for, within the same bounds. The caller holds the link.
// Returns the number of bytes dropped after the purge.
int DrainModulePortInput(unsigned maxBytes);
