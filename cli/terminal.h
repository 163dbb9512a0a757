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
