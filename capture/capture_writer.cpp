/*
 * Implements the CaptureWriter: the constructor writes the section header and then the first
 * interface description, rate adds a description only when the rate changes, and piece and record
 * write each record against the newest interface under the mutex. All output passes through write,
 * which stops handing blocks to the sink after the first refusal and calls the stop notice that
 * one time.
 */
#include "capture/capture_writer.h"

#include <chrono>

CaptureWriter::CaptureWriter(Sink sink, const std::string& application, const std::string& portName,
                             const std::string& role, int baud, StopNotice notice)
    : sink_(std::move(sink)), stopNotice_(std::move(notice)), portName_(portName), role_(role) {
    write(SectionHeaderBlock(application));
    describe(baud);
}

void CaptureWriter::rate(int baud) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (baud != baud_)
        describe(baud);
}

void CaptureWriter::piece(const LinePiece& piece, const std::string& comment) {
    CaptureRecord record;
    record.timeUs = piece.timeUs;
    record.direction = piece.direction;
    // Only a frame that failed verification is flagged, as a checksum error; frames and dropped
    // bytes carry no error flags.
    record.errors = piece.kind == PIECE_REJECTED_FRAME ? uint32_t{RECORD_CHECKSUM_ERROR} : 0u;
    record.bytes = piece.bytes;
    record.comment = comment;
    this->record(std::move(record));
}

void CaptureWriter::record(CaptureRecord record) {
    std::lock_guard<std::mutex> hold(mutex_);
    // interfaces_ counts the descriptions written, so the newest has id interfaces_ - 1: 0 after
    // the constructor, 1 after one rate change.
    record.interfaceId = interfaces_ - 1;
    write(EnhancedPacketBlock(record));
}

bool CaptureWriter::intact() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return intact_;
}

// Called with the lock held, or from the constructor.
void CaptureWriter::describe(int baud) {
    baud_ = baud;
    ++interfaces_;
    CaptureInterface interface;
    interface.name = portName_;
    interface.description = role_ + ", " + std::to_string(baud) + " baud";
    interface.bitsPerSecond = baud > 0 ? static_cast<uint64_t>(baud) : 0;
    write(InterfaceDescriptionBlock(interface));
}

void CaptureWriter::write(const std::vector<uint8_t>& block) {
    // Nothing more is added after a block that could not be written.
    if (intact_ && !sink_(block)) {
        intact_ = false;
        if (stopNotice_)
            stopNotice_();
    }
}

uint64_t CaptureTimeNow() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
