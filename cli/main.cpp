// quorvel-cli: the fingerprint module's test console for scripts and terminals.
#include <iostream>

#include "cli/output/cli_output.h"
#include "cli/run_cli.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
    CatchInterrupts();
    UseConfirmationInput(&std::cin, StandardInputIsTerminal());
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    return RunCli(static_cast<int>(pointers.size()), pointers.data(), ProgramOutput(),
                  ProgramErrors(), StandardErrorIsTerminal());
}
