#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <iostream>
#include <streambuf>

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

// Hands UTF-8 text to a console as wide characters. A character cut between two writes waits for
// its last bytes, so that it is never shown as two broken halves.
class ConsoleBuffer : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof())
            pending_.push_back(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<size_t>(count));
        return count;
    }
    int sync() override {
        size_t whole = WholeCharacters();
        if (whole == 0)
            return 0;
        int wideCount =
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
        if (wideCount > 0) {
            std::wstring wide(static_cast<size_t>(wideCount), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), &wide[0],
                                wideCount);
            DWORD written = 0;
            WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                          nullptr);
        }
        pending_.erase(0, whole);
        return 0;
    }

  private:
    // The bytes up to the last character whose UTF-8 sequence has come whole.
    size_t WholeCharacters() const {
        size_t end = pending_.size();
        size_t lead = end;
        while (lead > 0 && end - lead < 4) {
            --lead;
            unsigned char byte = static_cast<unsigned char>(pending_[lead]);
            if ((byte & 0xC0) == 0x80)
                continue;  // a continuation byte: look further back for its lead
            size_t length = byte < 0x80    ? 1
                            : byte >= 0xF0 ? 4
                            : byte >= 0xE0 ? 3
                            : byte >= 0xC0 ? 2
                                           : 1;
            return lead + length <= end ? end : lead;
        }
        return end;
    }

    HANDLE console_;
    std::string pending_;
};

// std::cout or std::cerr, or a console stream in their place where the handle is a console.
std::ostream& StreamFor(DWORD which, std::ostream& plain) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return plain;
    // Made once and kept to the end of the process: the console outlives every run.
    // Every write is handed on at once, as std::cerr does, so that a progress line shows as it is
    // drawn and nothing waits in the buffer when the program ends.
    std::ostream* stream = new std::ostream(new ConsoleBuffer(handle));
    stream->setf(std::ios::unitbuf);
    return *stream;
}

}  // namespace

std::ostream& ProgramOutput() {
    static std::ostream& stream = StreamFor(STD_OUTPUT_HANDLE, std::cout);
    return stream;
}

std::ostream& ProgramErrors() {
    static std::ostream& stream = StreamFor(STD_ERROR_HANDLE, std::cerr);
    return stream;
}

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
