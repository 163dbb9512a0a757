#pragma once
// The simulated module's capture file (--pcap): what it hears from the host and what it says, cut
// into frames and runs of bytes that are no frame, one record each, written as they happen. The
// file is created new for its owner alone (0600): never over a file that exists, never through a
// link. Thread-safe: the reader thread hears, the worker thread says.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_writer.h"
#include "capture/line_splitter.h"

namespace sim {

class LineCapture {
  public:
    LineCapture() = default;
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    // Creates path and writes the capture's start: the port and its rate. false with the reason.
    bool open(const std::string& path, const std::string& portName, int baud, std::string* error);
    bool isOpen() const { return fd_ >= 0; }

    void heard(const uint8_t* bytes, size_t count);
    // Bytes sent while the host's side of the line was set to another rate: the module does not
    // hear them, and they are recorded as one run, marked so.
    void heardAtAnotherRate(const uint8_t* bytes, size_t count, int hostBaud);
    // Writes what the module says with `write` and records what went out, as one step: the host
    // cannot answer it before it is recorded, so the records keep the order of the line. Returns
    // what `write` returned.
    using Write = std::function<long(const uint8_t* bytes, size_t count)>;
    long say(const Write& write, const uint8_t* bytes, size_t count);
    // The module's line rate from now on.
    void rateChanged(int baud);
    // The line has fallen quiet: what is known to be no frame is written now.
    void quiet();
    // Writes what is left and closes the file.
    void close();
    // Why the capture stopped recording (a full disk), said on standard error when it did; empty
    // while it records.
    std::string stopped() const;

  private:
    void take(LineDirection from, const uint8_t* bytes, size_t count);
    void writePieces();

    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    std::string stopped_;
    std::unique_ptr<CaptureWriter> writer_;
    DuplexSplitter line_;
};

}  // namespace sim
