#pragma once
// Clearing the line of what the module is still sending: the rest of a stream that the host gave
// up on, or the late reply of a command cut off by a port change. A purge drops only what has
// arrived; on a real line the rest is still coming at the line's rate.

// Purges unread input, then reads and drops bytes until one read wait passes with nothing (the
// line is quiet), until maxBytes have been dropped, or until maxBytes would have taken their time
// at the port's rate (11 bit times a byte) and one read wait more, whichever comes first. The
// caller holds the link. Returns the number of bytes dropped after the purge.
int DrainModulePortInput(unsigned maxBytes);
