#pragma once
// Writes the capture file of a line, block by block and in order: the section header and the
// interface at the line's first rate, a new interface description when the rate changes, and one
// record per frame or run of bytes on the interface described last. The blocks go to a sink that
// the program gives (its own file, opened under its own rules); each block is handed over whole
// as it happens, so the file is a valid capture whenever the program stops. Thread-safe.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capture/line_splitter.h"
#include "capture/pcapng_blocks.h"

class CaptureWriter {
  public:
    // Writes one block whole, or nothing of it (a piece that went is cut off again); false when
    // it could not.
    using Sink = std::function<bool(const std::vector<uint8_t>& block)>;
    // Called once, on the thread that wrote, when a block could not be written: the capture stops
    // there and ends on the last whole block.
    using StopNotice = std::function<void()>;

    // application names the program ("quorvel-cli 0.9.0"), portName the port, role what the
    // capture is of ("quorvel-cli's session", "the tap between ... and ..."); baud is the rate
    // at the start; notice, when given, is called when the capture stops. Writes the section
    // header and the first interface description.
    CaptureWriter(Sink sink, const std::string& application, const std::string& portName,
                  const std::string& role, int baud, StopNotice notice = {});

    // A new rate: a new interface description; nothing when the rate is the one described last.
    void rate(int baud);
    // The record of a piece: a frame, one that failed verification, or bytes that are no frame.
    void piece(const LinePiece& piece, const std::string& comment = "");
    // A record as given (its interface is the one described last).
    void record(CaptureRecord record);
    // False once a block could not be written: the capture is incomplete from there on.
    bool intact() const;

  private:
    void describe(int baud);
    void write(const std::vector<uint8_t>& block);

    mutable std::mutex mutex_;
    Sink sink_;
    StopNotice stopNotice_;
    std::string portName_;
    std::string role_;
    int baud_ = 0;
    uint32_t interfaces_ = 0;
    bool intact_ = true;
};

// Microseconds since 1970 now, as records are stamped.
uint64_t CaptureTimeNow();
