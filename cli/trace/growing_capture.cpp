/*
 * Keeps a capture file that grows record by record: begin opens the file and puts a CaptureWriter
 * on it, whose sink appends each block and whose stop notice tells the error stream which capture
 * stopped and why. end drops the writer before finishing the file and reports either failure;
 * endInto folds that report into a run's result.
 */
#include "cli/trace/growing_capture.h"

#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "quorvel_version.h"

bool GrowingCapture::begin(const std::string& path, const Line& line, const std::string& who,
                           const std::string& goesOn, std::string* error) {
    if (!file_.Begin(path, error))
        return false;
    path_ = path;
    auto sink = [this](const std::vector<uint8_t>& block) {
        return file_.Append(block.data(), block.size());
    };
    auto stopped = [this, who, goesOn]() {
        WriteErr("quorvel-cli: " + who + ": the capture " + path_ + " stopped recording (" +
                 file_.FailureReason() + "); " + goesOn + "\n");
    };
    writer_ =
        std::make_unique<CaptureWriter>(sink, std::string("quorvel-cli ") + QuorvelVersionText(),
                                        line.portName, line.description, line.baud, stopped);
    return true;
}

bool GrowingCapture::end(std::string* error) {
    if (!writer_)
        return true;
    // Read before the writer is dropped, the last point at which it can still be asked.
    bool intact = writer_->intact();
    writer_.reset();
    std::string finishing;
    bool finished = file_.Finish(&finishing);
    if (!intact)
        *error = "the capture " + path_ + " stopped recording (" + file_.FailureReason() +
                 "): it holds the records before that, and ends on a whole one";
    else if (!finished)
        *error = finishing;
    return intact && finished;
}

void GrowingCapture::endInto(ActionResult* result) {
    std::string error;
    if (end(&error))
        return;
    // An earlier failure keeps its own exit code; only a run that ended well turns into a host
    // failure.
    if (result->exitCode == CLI_EXIT_OK)
        result->exitCode = CLI_EXIT_HOST_FAILURE;
    result->message += "; " + error;
}
