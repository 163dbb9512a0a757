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

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
        if (bytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], bytes, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(text);
    }
    LocalFree(wide);
    return arguments;
}

bool StandardInputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}
