#pragma once
// A capture (--pcap) that grows as records come: its file (or standard output), written as every
// file of the console is (cli/files/cli_files.h), and the capture's writer on it. A file that
// stops taking blocks (a full disk) is said at once on the error stream; the run goes on, and the
// capture ends on its last whole record.
#include <memory>
#include <string>

#include "capture/capture_writer.h"
#include "cli/files/cli_files.h"
#include "cli/result/action_result.h"

class GrowingCapture {
  public:
    GrowingCapture() = default;
    // The writer's notices hold this object's address: it stays where it was made.
    GrowingCapture(const GrowingCapture&) = delete;
    GrowingCapture& operator=(const GrowingCapture&) = delete;
    struct Line {
        std::string portName;     // the interface's name
        std::string description;  // who recorded it: "the tap between ..."
        int baud = 0;             // the line's rate at the start
    };
    // Creates the file; false with a message that names path. who ("tap", "--pcap") and goesOn
    // ("the tap goes on") make the notice of a file that stopped taking records.
    bool begin(const std::string& path, const Line& line, const std::string& who,
               const std::string& goesOn, std::string* error);
    // Null until begin.
    CaptureWriter* writer() const { return writer_.get(); }
    // Closes the capture and puts the file in place; false with what went wrong.
    bool end(std::string* error);
    // The same at the end of a watch of the line (the tap, the listener): what went wrong is added
    // to the run's message, and a run that ended well becomes a host failure.
    void endInto(ActionResult* result);

  private:
    std::string path_;
    // The writer after the file, so that it is gone before the file is.
    GrowingFile file_;
    std::unique_ptr<CaptureWriter> writer_;
};
