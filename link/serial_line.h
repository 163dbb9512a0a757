#pragma once
// POSIX only: a serial line held by one program of this project, the same way wherever one is
// opened (the module's port, the simulator's serial device, both devices of the tap).
//
// The open sets everything that changes the bytes or their flow, whatever an earlier program
// left, and reads it back; it takes an advisory lock (flock), which keeps out a second opener,
// root too, and then the exclusive mark (TIOCEXCL), which keeps out everyone else. A refused open
// closes the device before the mark is set on it, so it leaves the device to the next user.
#include <termios.h>

// Why an open failed, in the order the open finds it; errno holds the system's reason.
enum SerialLineFailure {
    SERIAL_LINE_RATE_UNKNOWN = 1,  // termios names no such rate; the device is not touched
    SERIAL_LINE_CANNOT_OPEN,       // the device cannot be opened
    SERIAL_LINE_IN_USE,            // another program holds the device: its mark refuses the
                                   // open (EBUSY), or its lock the lock (EWOULDBLOCK)
    SERIAL_LINE_NOT_A_TERMINAL,    // it has no terminal settings: not a serial device
    SERIAL_LINE_REFUSED_SETTINGS,  // the device refused the settings or did not hold them
};

enum SerialLineReads {
    // Reads wait: a read of an empty line returns after about 100 ms (VMIN 0, VTIME 1).
    SERIAL_LINE_WAITING_READS,
    // The descriptor stays non-blocking, for a program that waits in poll.
    SERIAL_LINE_NONBLOCKING,
};

// Every setting of a raw line: no input, output or local processing at all (no XON/XOFF in
// either direction, IXANY and IXOFF included, which cfmakeraw keeps), no hardware flow control,
// 8 data bits, no parity, two stop bits, the modem lines ignored. The rate and the read timing
// (VMIN, VTIME) are left as they are.
void MakeRawLine(termios* settings);

// Opens the device at path at baudRate, raw, 8N2, locked and marked. The descriptor, or -1 with
// *failure set (failure may be null) and errno the system's reason.
int OpenSerialLine(const char* path, int baudRate, SerialLineReads reads, int* failure);

// Takes the exclusive mark off and closes. The mark stays on the device while any other
// descriptor holds it open (a pseudo-terminal's own end does): without this the next open fails.
void CloseSerialLine(int line);

// Sets an open line (or a pseudo-terminal's master) to another rate once what was written has
// gone out. 1, or 0 for a rate termios does not name or a device that refuses it.
int SetSerialLineRate(int line, int baudRate);

// The rate the line's settings name (a pseudo-terminal's master reads what the host set on its
// side); 0 when it is not one that termios names, -1 when the settings cannot be read.
int SerialLineRate(int line);
