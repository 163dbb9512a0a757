/*
 * Starts a unit's program with CreateProcessW, with NUL as standard input, the result file as
 * standard output and an anonymous pipe as standard error, limiting inheritance to those handles
 * through a handle list. The parent builds a quoted UTF-16 command line and an environment block,
 * then loops: it drains whole lines from the pipe, waits up to 100 ms for the child to exit, and
 * checks the stop flag and time limit, terminating the child when either trips. After exit the
 * pipe is drained once more and the code returned.
 */
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <vector>

#include "cli/station/unit_process.h"

namespace {

// Two calls: the first, without a buffer, returns the length in UTF-16 units, the second fills a
// string of that length.
std::wstring Wide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string text(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), count,
                        nullptr, nullptr);
    return text;
}

// One argument quoted as CommandLineToArgvW reads it back: backslashes are doubled only before a
// quote.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument is still quoted, as "", so it is not lost between spaces.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled plus one to escape it, others stay as they are:
        // say "hi" becomes "say \"hi\"", and a\b c becomes "a\b c".
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::string SystemReason() {
    wchar_t text[256] = {};
    // System messages end with CR LF, which is trimmed below.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, 255, nullptr);
    std::string reason = Narrow(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    return reason;
}

// Reads what the pipe holds now, without waiting, and hands its whole lines on.
void DrainPipe(HANDLE pipe, std::string* pending,
               const std::function<void(const std::string&)>& onLine) {
    DWORD available = 0;
    // PeekNamedPipe fails once the pipe is broken and reports zero when it is empty, so the loop
    // never blocks in ReadFile.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[1024];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got,
                      nullptr) ||
            got == 0)
            return;
        pending->append(buffer, got);
        size_t end;
        while ((end = pending->find('\n')) != std::string::npos) {
            std::string line = pending->substr(0, end);
            // Lines may end with CR LF; the CR is dropped.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (onLine)
                onLine(line);
            pending->erase(0, end + 1);
        }
    }
}

}  // namespace

std::string OwnProgramPath() {
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return length > 0 ? Narrow(std::wstring(path, length)) : "quorvel-cli.exe";
}

int RunUnitProcess(const UnitProcess& process, std::string* error) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(Wide(process.outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        *error = process.outputPath + ": " + SystemReason();
        return -1;
    }
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        *error = "no pipe for a unit's process: " + SystemReason();
        CloseHandle(output);
        return -1;
    }
    // The read end stays with the parent: if the handle list cannot be set up, the child inherits
    // every inheritable handle, and it must not hold this end.
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    std::wstring commandLine;
    for (const std::string& argument : process.arguments)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
    // The child inherits its three handles and nothing else: a station starts processes on many
    // threads at once, and a handle one of them inherited by accident would keep another unit's
    // files open and its pipe from ever ending.
    std::vector<HANDLE> inherited = {output, errWrite};
    if (input != INVALID_HANDLE_VALUE)
        inherited.push_back(input);
    SIZE_T listSize = 0;
    // This first call only reports the size the list needs; its failure here is expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listBytes(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    bool listed =
        InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startupEx{};
    STARTUPINFOW& startup = startupEx.StartupInfo;
    startup.cb = sizeof startupEx;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errWrite;
    startupEx.lpAttributeList = listed ? list : nullptr;
    // The program's own environment with the additions first: a block of NAME=VALUE strings,
    // each ended by a zero, the block by one more.
    std::wstring environment;
    for (const std::string& variable : process.environment)
        environment += Wide(variable) + L'\0';
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* variable = own; *variable; variable += wcslen(variable) + 1)
            environment += std::wstring(variable) + L'\0';
        FreeEnvironmentStringsW(own);
    }
    environment += L'\0';
    PROCESS_INFORMATION child{};
    // bInheritHandles must be TRUE for the handle list to apply, the command line buffer must be
    // writable, which commandLine.data() gives, and the wide block needs
    // CREATE_UNICODE_ENVIRONMENT.
    BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                  nullptr, &startup, &child);
    // The parent's copies are closed once the child holds its own, so the file and the pipe's
    // write end belong to the child alone.
    CloseHandle(output);
    CloseHandle(errWrite);
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (!started) {
        *error = "cannot start " + process.arguments[0] + ": " + SystemReason();
        CloseHandle(errRead);
        return -1;
    }
    CloseHandle(child.hThread);
    auto start = std::chrono::steady_clock::now();
    std::string pending;
    int ended = 0;
    for (;;) {
        DrainPipe(errRead, &pending, process.onErrorLine);
        // Draining before each wait keeps the pipe from filling up and blocking the child's
        // writes.
        if (WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0)
            break;
        long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
        if (process.stop && *process.stop) {
            ended = UNIT_PROCESS_STOPPED;
        } else if (process.timeoutMs > 0 && elapsed > process.timeoutMs) {
            ended = UNIT_PROCESS_TIMED_OUT;
        }
        if (ended != 0) {
            // Exit code 1 is given to TerminateProcess, but RunUnitProcess returns the reason code
            // instead.
            TerminateProcess(child.hProcess, 1);
            WaitForSingleObject(child.hProcess, INFINITE);
            break;
        }
    }
    // Lines written just before the child exited are still in the pipe and are read here.
    DrainPipe(errRead, &pending, process.onErrorLine);
    if (!pending.empty() && process.onErrorLine)
        process.onErrorLine(pending);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(errRead);
    return ended != 0 ? ended : static_cast<int>(code);
}
