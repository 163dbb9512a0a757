#include <windows.h>

#include <io.h>
#include <stdio.h>

#include "cli/terminal.h"
#include "cli/trace/line_monitor.h"

namespace {

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI TakeConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // A second press goes on to the default handler, which ends the process.
    if (InterruptRequested())
        return FALSE;
    RequestInterrupt();
    return TRUE;
}

}  // namespace

bool StandardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void CatchInterrupts() {
    SetConsoleCtrlHandler(TakeConsoleControl, TRUE);
}

bool StandardInputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}
