#pragma once
// The capture file of a serial line, in pcapng (the format Wireshark and tshark read): its blocks
// built one by one, so that a program can write each as it happens and the file is whole after
// every block, and a whole file read back. No file is opened here.
//
// One Enhanced Packet Block per frame, and one per run of bytes that is not a frame, each with its
// time in microseconds and its direction in the flags: outbound is from the host to the module.
// The link type is USER0 (147): no registered link type carries the bare bytes of a serial line.
// A frame that failed verification carries the CRC error flag, bytes sent at a rate that the
// module did not run at carry the symbol error flag. The line's rate is the interface's speed
// (and its description says it too); a new rate is a new interface description, and the
// records after it name that interface. Bytes that crossed the line but never reached the
// program on the other side are recorded with a drop count (epb_dropcount) of their length.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/line_direction.h"

enum : uint16_t { LINKTYPE_SERIAL_LINE = 147 };

// Link-layer errors of a record, as the flags word keeps them.
enum : uint32_t {
    RECORD_CHECKSUM_ERROR = 1u << 24,  // the flags' CRC error: a frame that failed verification
    RECORD_RATE_ERROR = 1u << 31,      // the flags' symbol error: bytes sent at another rate
};

struct CaptureInterface {
    std::string name;         // the port: "/dev/ttyUSB0", "COM3"
    std::string description;  // "57600 baud, ..."
    uint64_t bitsPerSecond = 0;
    uint16_t linkType = LINKTYPE_SERIAL_LINE;
    uint32_t snapLength = 0;  // as read: 0 keeps every byte
};

// What a reader needs of the section header: the format's version.
struct CaptureSection {
    uint16_t major = 1;
    uint16_t minor = 0;
};

struct CaptureRecord {
    uint32_t interfaceId = 0;  // which interface description, from 0, in the order written
    uint64_t timeUs = 0;       // microseconds since 1970
    LineDirection direction = DIRECTION_UNKNOWN;
    uint32_t errors = 0;  // RECORD_CHECKSUM_ERROR, RECORD_RATE_ERROR
    std::vector<uint8_t> bytes;
    uint32_t originalLength = 0;  // above bytes.size() when only the first bytes were kept
    std::string comment;
    uint64_t dropCount = 0;  // the bytes that never reached the other side; 0: all did
};

// The first block of a file: the section header, naming the program that wrote it.
std::vector<uint8_t> SectionHeaderBlock(const std::string& application);
// An interface description: the port, its rate, microsecond timestamps.
std::vector<uint8_t> InterfaceDescriptionBlock(const CaptureInterface& interface);
// One record. An originalLength below bytes.size() is taken as bytes.size().
std::vector<uint8_t> EnhancedPacketBlock(const CaptureRecord& record);

struct ParsedCapture {
    std::vector<CaptureSection> sections;
    std::vector<CaptureInterface> interfaces;
    std::vector<CaptureRecord> records;
};

// Reads a pcapng file block by block from a source, keeping only the block being read (and the
// sections and interfaces described so far), so that a file of any size is read in little
// memory: its packet records in order, the interfaces of every section numbered on from those of
// the sections before. Blocks of other kinds are passed over; a file in either byte order is
// read.
class CaptureStream {
  public:
    // Fills up to count bytes from the file; how many (fewer only at its end).
    using Source = std::function<size_t(uint8_t* into, size_t count)>;
    explicit CaptureStream(Source source) : source_(std::move(source)) {}

    // The next record: true; false at the file's end (error empty), or with the reason (and the
    // block's offset) for a file that is not pcapng or is cut short or broken.
    bool next(CaptureRecord* record, std::string* error);
    const std::vector<CaptureSection>& sections() const { return sections_; }
    const std::vector<CaptureInterface>& interfaces() const { return interfaces_; }

  private:
    uint32_t read32(const uint8_t* at) const;
    uint16_t read16(const uint8_t* at) const;
    uint64_t read64(const uint8_t* at) const;
    template <typename Visit>
    bool readOptions(size_t from, size_t to, Visit visit) const;
    bool fail(const std::string& why, std::string* error);

    Source source_;
    std::vector<uint8_t> block_;
    uint64_t offset_ = 0;
    bool started_ = false;
    bool failed_ = false;
    bool bigEndian_ = false;
    size_t sectionBase_ = 0;
    std::vector<CaptureSection> sections_;
    std::vector<CaptureInterface> interfaces_;
    std::vector<uint64_t> units_;  // timestamp units per second of each interface
};

// Reads a whole pcapng file held in memory, as CaptureStream does. false with the reason for a
// file that is not pcapng or is cut short or broken.
bool ParseCaptureFile(const uint8_t* bytes, size_t size, ParsedCapture* capture,
                      std::string* error);
