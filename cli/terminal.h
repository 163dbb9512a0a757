#pragma once
// True when standard error is a terminal, where the progress bar can redraw its line; false in a
// pipe or a file.
bool StandardErrorIsTerminal();
// True when standard input is a terminal, where a person can answer a question.
bool StandardInputIsTerminal();
