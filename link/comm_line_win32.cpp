/*
 * Overwrites only the DCB members that shape the bytes and their flow, so the same raw line setup
 * serves every port that is opened.
 */
#include "link/comm_line.h"

void MakeRawCommState(DCB* settings, int baudRate, bool raiseControlLines) {
    settings->BaudRate = static_cast<DWORD>(baudRate);
    settings->ByteSize = 8;
    settings->Parity = NOPARITY;
    settings->StopBits = TWOSTOPBITS;
    settings->fBinary = TRUE;
    settings->fParity = FALSE;
    settings->fOutxCtsFlow = FALSE;
    settings->fOutxDsrFlow = FALSE;
    // DTR and RTS follow the same flag, so a port that only listens keeps both lines down.
    settings->fDtrControl = raiseControlLines ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    settings->fDsrSensitivity = FALSE;
    settings->fTXContinueOnXoff = TRUE;
    settings->fOutX = FALSE;
    settings->fInX = FALSE;
    settings->fErrorChar = FALSE;
    settings->fNull = FALSE;
    settings->fRtsControl = raiseControlLines ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    settings->fAbortOnError = FALSE;
    // Unused without XON/XOFF, but a driver refuses the whole state when the two are equal.
    settings->XonChar = 0x11;
    settings->XoffChar = 0x13;
}
