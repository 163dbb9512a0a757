#pragma once
// What quorvel-cli needs from the terminal it runs in.

// True when standard error is a terminal, where the progress bar can redraw its line; false in a
// pipe or a file.
bool StandardErrorIsTerminal();

// From here on, Ctrl-C (and on Windows Ctrl-Break) asks the run to stop at the next frame
// boundary instead of ending the process; a second one ends it at once.
void CatchInterrupts();

// True when standard input is a terminal, where a person can answer a question.
bool StandardInputIsTerminal();

// The program's arguments as UTF-8: on POSIX argv as it is; on Windows the wide command line
// (GetCommandLineW), converted, so that a folder named in any script reaches the files as written.
#include <string>
#include <vector>
std::vector<std::string> ProgramArguments(int argc, char** argv);
