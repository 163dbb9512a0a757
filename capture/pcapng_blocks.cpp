/*
 * Builds pcapng blocks one at a time in little-endian order, and reads a pcapng file back block by
 * block in either byte order. Each writing function fills a BlockWriter with the fixed fields of
 * its block type and adds options; finish then closes the options and writes the total length at
 * both ends. CaptureStream::next pulls each block from its source into block_ and checks its
 * framing. It keeps state that later packet blocks depend on: the byte order from the latest
 * section header, the interface numbering base, and each interface's timestamp units.
 * ParseCaptureFile drives the stream over a buffer held in memory.
 */
#include "capture/pcapng_blocks.h"

#include <algorithm>

namespace {

enum : uint32_t {
    SECTION_HEADER = 0x0A0D0D0A,
    INTERFACE_DESCRIPTION = 0x00000001,
    ENHANCED_PACKET = 0x00000006,
    BYTE_ORDER_MAGIC = 0x1A2B3C4D,
};

// Option codes mean different things in different block types, so IF_NAME and EPB_FLAGS can share
// the value 2 without clashing.
enum : uint16_t {
    OPT_END = 0,
    OPT_COMMENT = 1,
    SHB_USER_APPLICATION = 4,
    IF_NAME = 2,
    IF_DESCRIPTION = 3,
    IF_SPEED = 8,
    IF_TIMESTAMP_RESOLUTION = 9,
    EPB_FLAGS = 2,
    EPB_DROPCOUNT = 4,
};

// The flags word's direction: bits 0 and 1.
enum : uint32_t { FLAG_INBOUND = 1, FLAG_OUTBOUND = 2, FLAG_DIRECTION_MASK = 3 };

// Blocks are written in little-endian order; a reader takes either.
class BlockWriter {
  public:
    explicit BlockWriter(uint32_t type) {
        put32(type);
        put32(0);  // the total length, set by finish
    }
    void put8(uint8_t value) { bytes_.push_back(value); }
    void put16(uint16_t value) {
        put8(static_cast<uint8_t>(value));
        put8(static_cast<uint8_t>(value >> 8));
    }
    void put32(uint32_t value) {
        put16(static_cast<uint16_t>(value));
        put16(static_cast<uint16_t>(value >> 16));
    }
    void put64(uint64_t value) {
        put32(static_cast<uint32_t>(value));
        put32(static_cast<uint32_t>(value >> 32));
    }
    // Pads to a four-byte boundary after the data, as packet data and option values need. Fields
    // written with put8 to put64 are not padded, so callers keep them aligned themselves.
    void putBytes(const uint8_t* data, size_t count) {
        bytes_.insert(bytes_.end(), data, data + count);
        pad();
    }
    // An option is its code, then the value's unpadded length, then the value padded to four
    // bytes; a reader advances by the padded length.
    void option(uint16_t code, const uint8_t* data, size_t count) {
        put16(code);
        put16(static_cast<uint16_t>(count));
        putBytes(data, count);
    }
    // An empty text writes no option at all. Longer texts are cut at 0xFFFC bytes, which fits the
    // 16-bit length and is a multiple of four, so no padding follows.
    void option(uint16_t code, const std::string& text) {
        if (!text.empty()) {
            size_t count = text.size() < 0xFFFC ? text.size() : 0xFFFC;
            option(code, reinterpret_cast<const uint8_t*>(text.data()), count);
        }
    }
    void option32(uint16_t code, uint32_t value) {
        put16(code);
        put16(4);
        put32(value);
    }
    void option64(uint16_t code, uint64_t value) {
        put16(code);
        put16(8);
        put64(value);
    }
    // Closes the option list with an end option, writes the total length again at the very end,
    // and patches it into bytes 4 to 7. Example: a packet block with 3 data bytes and only a flags
    // option is 8 + 20 + 4 + 8 + 4 + 4 = 48 bytes.
    std::vector<uint8_t> finish() {
        put16(OPT_END);
        put16(0);
        uint32_t total = static_cast<uint32_t>(bytes_.size() + 4);
        put32(total);
        for (int i = 0; i < 4; ++i)
            bytes_[4 + i] = static_cast<uint8_t>(total >> (8 * i));
        return bytes_;
    }

  private:
    void pad() {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> SectionHeaderBlock(const std::string& application) {
    BlockWriter block(SECTION_HEADER);
    block.put32(BYTE_ORDER_MAGIC);
    block.put16(1);  // version 1.0
    block.put16(0);
    block.put64(~0ull);  // the section's length is not known in advance
    block.option(SHB_USER_APPLICATION, application);
    return block.finish();
}

// Options with empty text are left out, and the speed is written only when it is non-zero.
// Resolution 6 means 10^6 units per second, which matches the microsecond times that
// EnhancedPacketBlock writes.
std::vector<uint8_t> InterfaceDescriptionBlock(const CaptureInterface& interface) {
    BlockWriter block(INTERFACE_DESCRIPTION);
    block.put16(interface.linkType);
    block.put16(0);
    block.put32(0);  // no snapshot length: every byte is kept
    block.option(IF_NAME, interface.name);
    block.option(IF_DESCRIPTION, interface.description);
    if (interface.bitsPerSecond)
        block.option64(IF_SPEED, interface.bitsPerSecond);
    const uint8_t microseconds = 6;
    block.option(IF_TIMESTAMP_RESOLUTION, &microseconds, 1);
    return block.finish();
}

// The microsecond time goes in as its high 32 bits, then its low 32 bits. The flags option is
// written every time: the record's error bits, plus outbound for host-to-module or inbound for
// module-to-host. An unknown direction leaves bits 0 and 1 clear.
std::vector<uint8_t> EnhancedPacketBlock(const CaptureRecord& record) {
    BlockWriter block(ENHANCED_PACKET);
    block.put32(record.interfaceId);
    block.put32(static_cast<uint32_t>(record.timeUs >> 32));
    block.put32(static_cast<uint32_t>(record.timeUs));
    uint32_t captured = static_cast<uint32_t>(record.bytes.size());
    block.put32(captured);
    block.put32(record.originalLength > captured ? record.originalLength : captured);
    block.putBytes(record.bytes.data(), record.bytes.size());
    uint32_t flags = record.errors;
    if (record.direction == HOST_TO_MODULE)
        flags |= FLAG_OUTBOUND;
    if (record.direction == MODULE_TO_HOST)
        flags |= FLAG_INBOUND;
    block.option32(EPB_FLAGS, flags);
    if (record.dropCount)
        block.option64(EPB_DROPCOUNT, record.dropCount);
    block.option(OPT_COMMENT, record.comment);
    return block.finish();
}

namespace {

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
size_t Padded(size_t count) {
    return (count + 3) / 4 * 4;
}

std::string At(uint64_t offset) {
    return " (block at byte " + std::to_string(offset) + ")";
}

// Timestamp units per second of an if_tsresol value: 10^n, or 2^n when the top bit is set.
bool UnitsPerSecond(uint8_t resolution, uint64_t* units) {
    // Example: 6 gives 10^6, and 0x8A gives 2^10 = 1024. Returns false when the power would pass
    // 64 bits (10^20 does); next treats that as a broken interface description.
    int exponent = resolution & 0x7F;
    uint64_t base = (resolution & 0x80) ? 2 : 10;
    uint64_t value = 1;
    for (int i = 0; i < exponent; ++i) {
        if (value > ~0ull / base)
            return false;
        value *= base;
    }
    *units = value;
    return true;
}

// Example: at 10^9 units per second, 1,500,000,123 ticks are 1 second with 500,000,123 left over.
// That rest is 500,000.123 microseconds, so the result is 1,500,000 microseconds; the fraction is
// cut, not rounded.
uint64_t Microseconds(uint64_t ticks, uint64_t unitsPerSecond) {
    if (unitsPerSecond == 1000000)
        return ticks;
    // Whole seconds and the rest apart, so that nothing overflows.
    uint64_t seconds = ticks / unitsPerSecond;
    uint64_t rest = ticks % unitsPerSecond;
    long double fraction = static_cast<long double>(rest) * 1000000.0L / unitsPerSecond;
    return seconds * 1000000 + static_cast<uint64_t>(fraction);
}

// A block is read in steps of at most this many bytes, so that a length the file does not hold
// costs no more memory than the file has.
enum : size_t { READ_STEP = 64 * 1024 };

}  // namespace

uint32_t CaptureStream::read32(const uint8_t* at) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t byte = at[bigEndian_ ? 3 - i : i];
        value |= byte << (8 * i);
    }
    return value;
}

uint16_t CaptureStream::read16(const uint8_t* at) const {
    uint16_t low = at[bigEndian_ ? 1 : 0];
    uint16_t high = at[bigEndian_ ? 0 : 1];
    return static_cast<uint16_t>(low | high << 8);
}

uint64_t CaptureStream::read64(const uint8_t* at) const {
    uint64_t first = read32(at);
    uint64_t second = read32(at + 4);
    return bigEndian_ ? first << 32 | second : second << 32 | first;
}

// The options from `from` to `to` (exclusive) of the block; false when one runs past them.
template <typename Visit>
bool CaptureStream::readOptions(size_t from, size_t to, Visit visit) const {
    // Stops at the end option, or when fewer than four bytes are left for an option header.
    // Reaching `to` without an end option still counts as good. The visitor gets the value's
    // offset in block_ and its unpadded length.
    while (from + 4 <= to) {
        uint16_t code = read16(&block_[from]);
        size_t length = read16(&block_[from + 2]);
        if (code == OPT_END)
            return true;
        if (from + 4 + length > to)
            return false;
        visit(code, from + 4, length);
        from += 4 + Padded(length);
    }
    return true;
}

// Once failed_ is set, every later call to next returns false at once with the error cleared, just
// as at the end of the file.
bool CaptureStream::fail(const std::string& why, std::string* error) {
    failed_ = true;
    *error = why;
    return false;
}

// Loops until a block is a packet record. Section headers and interface descriptions only update
// the stream's state, and blocks of any other type are read whole and passed over.
bool CaptureStream::next(CaptureRecord* record, std::string* error) {
    error->clear();
    while (!failed_) {
        uint64_t offset = offset_;
        block_.resize(12);
        size_t got = source_(block_.data(), 12);
        // Reading nothing at a block boundary after the first block is the normal end: false with
        // the error empty. Reading nothing at the very start falls through to the not-pcapng
        // failure instead.
        if (got == 0 && started_)
            return false;
        const uint8_t* head = block_.data();
        if (!started_ &&
            (got < 12 || head[0] != 0x0A || head[1] != 0x0D || head[2] != 0x0D || head[3] != 0x0A))
            return fail("not a pcapng file (it does not start with a section header)", error);
        if (got < 12)
            return fail("the file ends in the middle of a block" + At(offset), error);
        started_ = true;
        // The section header's type reads the same in either byte order, so it is recognised
        // before the order is known. Its magic, read little-endian, tells the order, and it must
        // be read before the length.
        bool section = head[0] == 0x0A && head[1] == 0x0D && head[2] == 0x0D && head[3] == 0x0A;
        if (section) {
            uint32_t magic = 0;
            for (int i = 0; i < 4; ++i)
                magic |= static_cast<uint32_t>(head[8 + i]) << (8 * i);
            if (magic != BYTE_ORDER_MAGIC && magic != 0x4D3C2B1A)
                return fail("a section header with an unknown byte order" + At(offset), error);
            bigEndian_ = magic != BYTE_ORDER_MAGIC;
        }
        uint32_t type = read32(head);
        uint32_t length = read32(head + 4);
        if (length < 12 || length % 4 != 0)
            return fail("a block with an impossible length " + std::to_string(length) + At(offset),
                        error);
        // Grows block_ by at most READ_STEP at a time. A length far beyond the file therefore
        // fails once the source runs short, rather than allocating the whole claimed size first.
        while (block_.size() < length) {
            size_t had = block_.size();
            block_.resize(std::min<size_t>(length, had + READ_STEP));
            size_t more = source_(block_.data() + had, block_.size() - had);
            if (more < block_.size() - had)
                return fail("the file ends in the middle of a block" + At(offset), error);
        }
        offset_ += length;
        const uint8_t* bytes = block_.data();
        if (read32(bytes + length - 4) != length)
            return fail("a block whose two lengths differ" + At(offset), error);
        size_t body = 8;
        size_t end = length - 4;
        // Sixteen bytes hold the magic, the two version numbers and the 64-bit section length. A
        // new section starts its own interface numbering, so sectionBase_ records how many
        // interfaces came before it.
        if (section) {
            if (end - body < 16)
                return fail("a section header too short" + At(offset), error);
            CaptureSection read;
            read.major = read16(bytes + 12);
            read.minor = read16(bytes + 14);
            sections_.push_back(read);
            sectionBase_ = interfaces_.size();
        } else if (type == INTERFACE_DESCRIPTION) {
            if (end - body < 8)
                return fail("an interface description too short" + At(offset), error);
            CaptureInterface interface;
            interface.linkType = read16(bytes + body);
            interface.snapLength = read32(bytes + body + 4);
            // Without a resolution option, times are in microseconds. An option whose length does
            // not fit its code is ignored rather than failing the block.
            uint64_t perSecond = 1000000;
            bool good = readOptions(body + 8, end, [&](uint16_t code, size_t at, size_t n) {
                const char* text = reinterpret_cast<const char*>(bytes + at);
                if (code == IF_NAME)
                    interface.name.assign(text, n);
                if (code == IF_DESCRIPTION)
                    interface.description.assign(text, n);
                if (code == IF_SPEED && n == 8)
                    interface.bitsPerSecond = read64(bytes + at);
                if (code == IF_TIMESTAMP_RESOLUTION && n == 1 &&
                    !UnitsPerSecond(bytes[at], &perSecond))
                    perSecond = 0;
            });
            if (!good || perSecond == 0)
                return fail("an interface description with broken options" + At(offset), error);
            interfaces_.push_back(interface);
            units_.push_back(perSecond);
        } else if (type == ENHANCED_PACKET) {
            if (end - body < 20)
                return fail("a packet block too short" + At(offset), error);
            CaptureRecord read;
            // Interface ids count within their section; adding sectionBase_ gives the index into
            // interfaces_. Example: after a first section with two interfaces, id 0 in the second
            // section is interface 2.
            size_t interface = sectionBase_ + read32(bytes + body);
            uint32_t captured = read32(bytes + body + 12);
            if (interface >= interfaces_.size())
                return fail("a packet of an interface that was never described" + At(offset),
                            error);
            if (captured > end - body - 20)
                return fail("a packet longer than its block" + At(offset), error);
            read.interfaceId = static_cast<uint32_t>(interface);
            uint64_t ticks =
                static_cast<uint64_t>(read32(bytes + body + 4)) << 32 | read32(bytes + body + 8);
            read.timeUs = Microseconds(ticks, units_[interface]);
            read.originalLength = read32(bytes + body + 16);
            read.bytes.assign(bytes + body + 20, bytes + body + 20 + captured);
            size_t options = body + 20 + Padded(captured);
            bool good = readOptions(options, end, [&](uint16_t code, size_t at, size_t n) {
                if (code == EPB_FLAGS && n == 4) {
                    uint32_t flags = read32(bytes + at);
                    // Both direction bits set, or neither, gives DIRECTION_UNKNOWN. Of the other
                    // flag bits, only the two error bits are kept.
                    uint32_t direction = flags & FLAG_DIRECTION_MASK;
                    read.direction = direction == FLAG_OUTBOUND  ? HOST_TO_MODULE
                                     : direction == FLAG_INBOUND ? MODULE_TO_HOST
                                                                 : DIRECTION_UNKNOWN;
                    read.errors = flags & (RECORD_CHECKSUM_ERROR | RECORD_RATE_ERROR);
                }
                if (code == EPB_DROPCOUNT && n == 8)
                    read.dropCount = read64(bytes + at);
                if (code == OPT_COMMENT)
                    read.comment.assign(reinterpret_cast<const char*>(bytes + at), n);
            });
            if (!good)
                return fail("a packet block with broken options" + At(offset), error);
            *record = std::move(read);
            return true;
        }
    }
    return false;
}

// The source hands out the buffer's bytes in order and returns 0 once they are used up, which the
// stream takes as the end of the file. On failure, capture is left untouched.
bool ParseCaptureFile(const uint8_t* bytes, size_t size, ParsedCapture* capture,
                      std::string* error) {
    size_t at = 0;
    CaptureStream stream([&](uint8_t* into, size_t count) {
        size_t n = std::min(count, size - at);
        std::copy(bytes + at, bytes + at + n, into);
        at += n;
        return n;
    });
    ParsedCapture read;
    CaptureRecord record;
    while (stream.next(&record, error))
        read.records.push_back(std::move(record));
    if (!error->empty())
        return false;
    read.sections = stream.sections();
    read.interfaces = stream.interfaces();
    *capture = std::move(read);
    return true;
}
