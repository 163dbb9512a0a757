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
// *failure set (failure may be null) and errno the system's reason. With found, the settings the
// device had before are kept there, for a program that sets them back when it is done.
int OpenSerialLine(const char* path, int baudRate, SerialLineReads reads, int* failure,
                   termios* found = nullptr);

// Opens the device at path at baudRate to listen only, otherwise as OpenSerialLine does (raw, 8N2,
// locked and marked), non-blocking: read-only, so that the descriptor cannot send a byte. Linux
// raises DTR and RTS as it opens a serial device, before any program can say otherwise; they are
// lowered at once (a pseudo-terminal has neither, and that is no failure).
int OpenListeningSerialLine(const char* path, int baudRate, int* failure);

// Takes the exclusive mark off and closes. The mark stays on the device while any other
// descriptor holds it open (a pseudo-terminal's own end does): without this the next open fails.
void CloseSerialLine(int line);

// Sets an open line (or a pseudo-terminal's master) to another rate once what was written has
// gone out: any rate, set as a number where termios names no code for it (Linux). 1, or 0 for a
// device that refuses it or does not hold it.
int SetSerialLineRate(int line, int baudRate);

// Whether termios names a code for the rate (50 to 4,000,000 baud, the common rates); another rate
// is set as a number, which not every device or system takes.
bool SerialLineRateNamed(int baudRate);

// The rate the line's settings name, any rate (a pseudo-terminal's master reads what the host
// set on its side); 0 when none is set, -1 when the settings cannot be read.
int SerialLineRate(int line);

// The settings that shape a line's bytes, as a program follows them from one line to another:
// the rate and c_cflag's character and flow-control bits (SERIAL_LINE_SHAPE: CSIZE, PARENB,
// PARODD, CMSPAR, CSTOPB, CRTSCTS). The raw line of MakeRawLine is CS8 | CSTOPB.
#define SERIAL_LINE_SHAPE (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)
struct SerialLineSettings {
    int baudRate;
    tcflag_t shape;
};

// 1 with the line's settings (a pseudo-terminal's master reads the host's side), or 0.
int ReadSerialLineSettings(int line, SerialLineSettings* settings);

// Sets the line to the rate and shape once what was written has gone out, and reads them back:
// 1 when the line holds them all, 0 when it refused one or holds another (then what it held
// before is set again).
int ApplySerialLineSettings(int line, const SerialLineSettings& settings);
