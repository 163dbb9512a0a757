#pragma once
// Linux only, inside link/: the second termios interface (termios2), which carries the rate of a
// line as a number, so that a rate that termios names no code for (12,345 or 4,000,000 baud on an
// older C library) can be read and set. Kept apart because its header cannot stand beside
// <termios.h>. The character and flow-control bits are c_cflag's, which are the same in both.

// Reads the rate (a pseudo-terminal's master reads the host's side) and c_cflag: 1, or 0.
int ReadAnyRateSettings(int line, int* baudRate, unsigned* cflag);

// Sets the rate in both directions and the c_cflag bits within mask, once what was written has
// gone out. speedCode is termios' code for the rate, or 0 for a rate it names none for (set as
// a number). 1 when the system took them, 0 when it refused.
int WriteAnyRateSettings(int line, int baudRate, unsigned speedCode, unsigned cflag, unsigned mask);
