#pragma once
// What quorvel-cli needs from the terminal it runs in.
#include <ostream>
#include <string>
#include <vector>

// True when standard error is a terminal, where the progress bar can redraw its line; false in a
// pipe or a file.
bool StandardErrorIsTerminal();

// From here on, Ctrl-C (and on Windows Ctrl-Break) asks the run to stop at the next frame
// boundary instead of ending the process; a second one ends it at once. On POSIX SIGTERM asks the
// same, every time it comes.
void CatchInterrupts();

// True when standard input is a terminal, where a person can answer a question.
bool StandardInputIsTerminal();

// The program's arguments as UTF-8: on POSIX argv as it is; on Windows the wide command line
// (GetCommandLineW), converted, so that a folder named in any script reaches the files as written.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The streams the program writes its UTF-8 text to. On POSIX std::cout and std::cerr. On Windows
// the same where they lead to a pipe or a file; where they lead to a console, streams that hand the
// text to the console as wide characters (WriteConsoleW), so that a folder named in Chinese or
// with a euro sign reads right whatever the console's code page.
std::ostream& ProgramOutput();
std::ostream& ProgramErrors();
