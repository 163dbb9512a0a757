#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli/terminal.h"
#include "cli/trace/line_monitor.h"

namespace {

void TakeInterrupt(int) {
    RequestInterrupt();
}

}  // namespace

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = TakeInterrupt;
    sigemptyset(&action.sa_mask);
    // The handler is taken once: a second Ctrl-C finds the default action and ends the process.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool StandardInputIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

std::ostream& ProgramOutput() {
    return std::cout;
}

std::ostream& ProgramErrors() {
    return std::cerr;
}
