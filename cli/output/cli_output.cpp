/*
 * Holds the run's output and error streams, the quiet flag and the confirmation input as
 * file-level state behind one mutex, which every function takes before it touches them.
 * BeginCliOutput sets the streams and clears quiet. EndCliOutput drops the streams, so later
 * writes are skipped. Every write goes through Write, which flushes each piece at once.
 */
#include "cli/output/cli_output.h"

#include <mutex>

namespace {

std::mutex outputLock;
std::ostream* outStream = nullptr;
std::ostream* errStream = nullptr;
bool errTerminal = false;
bool promptsQuiet = false;
std::istream* answerStream = nullptr;
bool answerTerminal = false;

// The stream comes as a reference to the file's pointer, so it is read only once the lock is held;
// a concurrent EndCliOutput lands wholly before or after the write.
void Write(std::ostream* const& stream, const std::string& text) {
    std::lock_guard<std::mutex> hold(outputLock);
    if (!stream)
        return;
    *stream << text;
    stream->flush();
}

}  // namespace

void BeginCliOutput(std::ostream* out, std::ostream* err, bool errIsTerminal) {
    std::lock_guard<std::mutex> hold(outputLock);
    outStream = out;
    errStream = err;
    errTerminal = errIsTerminal;
    promptsQuiet = false;
}

void EndCliOutput() {
    std::lock_guard<std::mutex> hold(outputLock);
    outStream = nullptr;
    errStream = nullptr;
}

void SetPromptsQuiet(bool quiet) {
    std::lock_guard<std::mutex> hold(outputLock);
    promptsQuiet = quiet;
}

void WriteOut(const std::string& text) {
    Write(outStream, text);
}

void WriteErr(const std::string& text) {
    Write(errStream, text);
}

void WritePrompt(const char* prompt) {
    {
        // The lock is released before Write, which takes the same non-recursive mutex again.
        std::lock_guard<std::mutex> hold(outputLock);
        if (promptsQuiet)
            return;
    }
    Write(errStream, std::string(prompt) + "\n");
}

bool ErrIsTerminal() {
    std::lock_guard<std::mutex> hold(outputLock);
    return errTerminal && !promptsQuiet;
}

void UseConfirmationInput(std::istream* in, bool isTerminal) {
    std::lock_guard<std::mutex> hold(outputLock);
    answerStream = in;
    answerTerminal = isTerminal;
}

int AskConfirmation(const std::string& question) {
    std::istream* in;
    {
        std::lock_guard<std::mutex> hold(outputLock);
        // Returns -1 before writing the question, so a piped run never shows it.
        if (!answerStream || !answerTerminal)
            return -1;
        in = answerStream;
    }
    Write(errStream, question);
    std::string answer;
    if (!std::getline(*in, answer))
        return 0;
    // Only these four exact answers count: "Yes" or " y" gives 0.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" ? 1 : 0;
}
