#pragma once
// Windows only: the line settings of every serial port this project opens (the module's port, the
// tap's two ends, the listener's two ports), the counterpart of serial_line.h on POSIX.
#include <windows.h>

// Every DCB member that changes the bytes or their flow, whatever an earlier program (a terminal,
// `mode COM3 xon=on`) left in the driver: binary bytes with no parity check, 8 data bits, two stop
// bits, no flow control of any kind, nothing replaced, stripped or aborted on an error. DTR and RTS
// on, or off for a port that only listens.
void MakeRawCommState(DCB* settings, int baudRate, bool raiseControlLines);
