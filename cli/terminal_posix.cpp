#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli/terminal.h"
#include "cli/trace/line_monitor.h"

namespace {

void TakeInterrupt(int signal) {
    RequestInterrupt(signal == SIGTERM ? INTERRUPT_SIGTERM : INTERRUPT_CTRL_C);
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
    // SIGTERM (timeout, a service manager) stops the run as Ctrl-C does. It stays caught: timeout
    // sends it to the program and then to its whole group at once, and a stop that is asked twice
    // is still the same stop; SIGKILL is there to end a program outright.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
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
