// quorvel-extcap: Quorvel's capture interfaces for Wireshark and tshark. Wireshark finds the
// program in its extcap folder and calls it to list the interfaces, their link type and their
// options, and to capture: the capture is quorvel-cli's own tap or listener, run in this process
// with its capture going to Wireshark's pipe.
#include <iostream>
#include <streambuf>
#include <string>

#include "cli/extcap/extcap_call.h"
#include "cli/extcap/extcap_pipe.h"
#include "cli/ports/serial_ports.h"
#include "cli/result/exit_codes.h"
#include "cli/run_cli.h"
#include "cli/terminal.h"

namespace {

// Wireshark takes anything an extcap program writes to standard error as the capture's failure;
// the run's lines are kept here, the last few thousand bytes of them, and shown only when it fails.
class KeptTail : public std::streambuf {
  public:
    const std::string& text() const { return text_; }

  protected:
    int overflow(int c) override {
        if (c != traits_type::eof())
            keep(std::string(1, static_cast<char>(c)));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        keep(std::string(s, static_cast<size_t>(n)));
        return n;
    }

  private:
    enum { KEPT_BYTES = 8192 };
    void keep(const std::string& more) {
        text_ += more;
        if (text_.size() > KEPT_BYTES)
            text_.erase(0, text_.size() - KEPT_BYTES);
    }
    std::string text_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    arguments.erase(arguments.begin());
    ExtcapCall call;
    std::string error;
    if (!ReadExtcapCall(arguments, &call, &error)) {
        std::cerr << "quorvel-extcap: " << error << "\n";
        return CLI_EXIT_USAGE;
    }
    switch (call.request) {
        case EXTCAP_INTERFACES:
            std::cout << ExtcapInterfacesText() << std::flush;
            return CLI_EXIT_OK;
        case EXTCAP_DLTS:
            std::cout << ExtcapDltsText(call.interface) << std::flush;
            return CLI_EXIT_OK;
        case EXTCAP_CONFIG:
            std::cout << ExtcapConfigText(call.interface, ListSerialPorts()) << std::flush;
            return CLI_EXIT_OK;
        case EXTCAP_CAPTURE:
            break;
    }
    std::vector<std::string> cli;
    if (!ExtcapCaptureArguments(call, &cli, &error)) {
        std::cerr << "quorvel-extcap: " << error << "\n";
        return CLI_EXIT_USAGE;
    }
    if (!SendStandardOutputTo(call.fifo, &error)) {
        std::cerr << "quorvel-extcap: " << error << "\n";
        return CLI_EXIT_HOST_FAILURE;
    }
    // Wireshark stops a capture with SIGTERM on POSIX, which ends the run as Ctrl-C does, with
    // the capture whole; on Windows it ends the process outright (every record is written whole
    // as it happens).
    CatchInterrupts();
    cli.insert(cli.begin(), "quorvel-extcap");
    std::vector<const char*> pointers;
    for (const std::string& argument : cli)
        pointers.push_back(argument.c_str());
    KeptTail kept;
    std::ostream lines(&kept);
    int exitCode = RunCli(static_cast<int>(pointers.size()), pointers.data(), lines, lines, false);
    if (exitCode != CLI_EXIT_OK)
        ProgramErrors() << kept.text() << std::flush;
    return exitCode;
}
