#pragma once
// Where one run of quorvel-cli writes. Results go to the output stream (the one line, or the JSON
// object), everything else to the error stream: prompts, diagnostics, trace lines and progress
// bars, so that a script reads the result alone. The worker and the main thread both write, so
// every write holds one lock.
#include <istream>
#include <ostream>
#include <string>

void BeginCliOutput(std::ostream* out, std::ostream* err, bool errIsTerminal);
void EndCliOutput();
// --quiet: prompts and progress bars are left out.
void SetPromptsQuiet(bool quiet);

void WriteOut(const std::string& text);
void WriteErr(const std::string& text);
// One operator prompt, on a line of its own.
void WritePrompt(const char* prompt);
// True when progress bars are wanted: the error stream is a terminal, where a bar can redraw its
// line, and the run is not quiet.
bool ErrIsTerminal();

// Where yes-or-no questions are answered: a person at a terminal, or nobody (null, or a pipe).
void UseConfirmationInput(std::istream* in, bool isTerminal);
// Asks question on the error stream: 1 for an answer of y or yes, 0 for any other answer, -1 when
// there is nobody to ask.
int AskConfirmation(const std::string& question);
