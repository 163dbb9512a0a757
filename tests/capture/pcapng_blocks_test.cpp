// The capture file's blocks: what is written reads back the same, a file in the other byte order
// and another timestamp unit reads too, and a file cut short or broken anywhere is refused with
// its reason, never read past its end.
#include <gtest/gtest.h>

#include <functional>

#include "capture/pcapng_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* file, const Bytes& block) {
    file->insert(file->end(), block.begin(), block.end());
}

CaptureRecord Record(uint32_t interfaceId, uint64_t timeUs, LineDirection direction, Bytes bytes,
                     uint32_t errors = 0, uint32_t originalLength = 0,
                     const std::string& comment = "") {
    CaptureRecord record;
    record.interfaceId = interfaceId;
    record.timeUs = timeUs;
    record.direction = direction;
    record.errors = errors;
    record.bytes = std::move(bytes);
    record.originalLength = originalLength ? originalLength : record.bytes.size();
    record.comment = comment;
    return record;
}

struct Written {
    Bytes file;
    std::vector<size_t> blockEnds;  // where each block ends
    std::vector<CaptureRecord> records;
};

// A session at 57,600 baud, then a rate change: records of every kind, lengths that need padding.
Written Session() {
    Written written;
    auto add = [&](const Bytes& block) {
        Append(&written.file, block);
        written.blockEnds.push_back(written.file.size());
    };
    add(SectionHeaderBlock("quorvel-test 1.0"));
    add(InterfaceDescriptionBlock({"/dev/ttyUSB0", "a test, 57600 baud", 57600}));
    written.records = {
        Record(0, 1700000000123456, HOST_TO_MODULE,
               {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x01, 0x00, 0x05}),
        Record(0, 1700000000200001, MODULE_TO_HOST, {0x00, 0x12, 0xEF}, 0, 70, "noise"),
        Record(0, 1700000000200002, MODULE_TO_HOST,
               {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0B},
               RECORD_CHECKSUM_ERROR),
        Record(1, 1700000001000000, HOST_TO_MODULE, {0x55}, RECORD_RATE_ERROR),
        Record(1, 1700000001000100, MODULE_TO_HOST, {0x01, 0x02, 0x03}, 0, 0, "not delivered"),
    };
    written.records.back().dropCount = 3;
    for (size_t i = 0; i < written.records.size(); ++i) {
        if (i == 3)
            add(InterfaceDescriptionBlock({"/dev/ttyUSB0", "a test, 115200 baud", 115200}));
        add(EnhancedPacketBlock(written.records[i]));
    }
    return written;
}

void ExpectSame(const CaptureRecord& read, const CaptureRecord& written) {
    EXPECT_EQ(read.interfaceId, written.interfaceId);
    EXPECT_EQ(read.timeUs, written.timeUs);
    EXPECT_EQ(read.direction, written.direction);
    EXPECT_EQ(read.errors, written.errors);
    EXPECT_EQ(read.bytes, written.bytes);
    EXPECT_EQ(read.originalLength, written.originalLength);
    EXPECT_EQ(read.comment, written.comment);
    EXPECT_EQ(read.dropCount, written.dropCount);
}

TEST(PcapngBlocks, WhatIsWrittenReadsBackTheSame) {
    Written written = Session();
    ParsedCapture read;
    std::string error;
    ASSERT_TRUE(ParseCaptureFile(written.file.data(), written.file.size(), &read, &error)) << error;
    ASSERT_EQ(read.interfaces.size(), 2u);
    EXPECT_EQ(read.interfaces[0].name, "/dev/ttyUSB0");
    EXPECT_EQ(read.interfaces[0].description, "a test, 57600 baud");
    EXPECT_EQ(read.interfaces[0].bitsPerSecond, 57600u);
    EXPECT_EQ(read.interfaces[1].bitsPerSecond, 115200u);
    EXPECT_EQ(read.interfaces[1].linkType, 147);
    EXPECT_EQ(read.interfaces[1].snapLength, 0u);
    ASSERT_EQ(read.sections.size(), 1u);
    EXPECT_EQ(read.sections[0].major, 1);
    EXPECT_EQ(read.sections[0].minor, 0);
    ASSERT_EQ(read.records.size(), written.records.size());
    for (size_t i = 0; i < read.records.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(read.records[i], written.records[i]);
    }
    // Every block is a whole number of 32-bit words, as readers require.
    for (size_t end : written.blockEnds)
        EXPECT_EQ(end % 4, 0u);
}

TEST(PcapngBlocks, AFileCutAnywhereReadsUpToItsLastWholeBlockOrIsRefused) {
    Written written = Session();
    for (size_t size = 0; size < written.file.size(); ++size) {
        // A copy of exactly `size` bytes, so that a read past it is found by the sanitizer.
        Bytes cut(written.file.begin(), written.file.begin() + static_cast<long>(size));
        ParsedCapture read;
        std::string error;
        bool parsed = ParseCaptureFile(cut.data(), cut.size(), &read, &error);
        size_t wholeBlocks = 0;
        while (wholeBlocks < written.blockEnds.size() && written.blockEnds[wholeBlocks] <= size)
            ++wholeBlocks;
        bool atBoundary = size > 0 && wholeBlocks > 0 && written.blockEnds[wholeBlocks - 1] == size;
        EXPECT_EQ(parsed, atBoundary) << "cut at " << size << ": " << error;
        if (!parsed) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Big-endian, timestamps in nanoseconds, written by another program: a section header, an
// interface with if_tsresol 9, and one inbound packet of 3 bytes.
TEST(PcapngBlocks, AFileInTheOtherByteOrderAndAnotherUnitReads) {
    const Bytes file = {
        // Section header: type, length 28, magic, version 1.0, section length -1, length.
        0x0A, 0x0D, 0x0D, 0x0A, 0x00, 0x00, 0x00, 0x1C, 0x1A, 0x2B, 0x3C, 0x4D, 0x00, 0x01, 0x00,
        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x1C,
        // Interface: link type 147, snaplen 0, if_tsresol 9 (padded), end of options.
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x93, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x09, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x20,
        // Enhanced packet: interface 0, 1,500,000,000 ns, 3 bytes, flags inbound, end, length.
        0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x59, 0x68, 0x2F, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0xEF, 0x01,
        0xFF, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x30};
    ParsedCapture read;
    std::string error;
    ASSERT_TRUE(ParseCaptureFile(file.data(), file.size(), &read, &error)) << error;
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].timeUs, 1500000u);
    EXPECT_EQ(read.records[0].direction, MODULE_TO_HOST);
    EXPECT_EQ(read.records[0].bytes, (Bytes{0xEF, 0x01, 0xFF}));
    EXPECT_EQ(read.interfaces[0].linkType, 147);
}

TEST(PcapngBlocks, BrokenFilesAreRefusedWithTheirReason) {
    // Each case breaks one thing in the session written above; offsets are those of its blocks.
    Written session = Session();
    size_t firstPacket = session.blockEnds[1];
    struct Case {
        const char* name;
        std::function<void(Bytes*)> breakIt;
        const char* reason;
    } cases[] = {
        {"no section header first", [](Bytes* f) { (*f)[0] = 0x06; }, "not a pcapng file"},
        {"an unknown byte order", [](Bytes* f) { (*f)[8] = 0x00; }, "unknown byte order"},
        {"the two lengths differ", [&](Bytes* f) { (*f)[session.blockEnds[1] - 4] ^= 4; },
         "two lengths differ"},
        {"a length below a block's least",
         [&](Bytes* f) {
             (*f)[firstPacket + 4] = 8;
             (*f)[firstPacket + 5] = (*f)[firstPacket + 6] = (*f)[firstPacket + 7] = 0;
         },
         "impossible length"},
        {"a packet of an interface never described", [&](Bytes* f) { (*f)[firstPacket + 8] = 5; },
         "never described"},
        {"a packet longer than its block", [&](Bytes* f) { (*f)[firstPacket + 20] = 0xF0; },
         "longer than its block"},
        {"an option that runs past its block",
         [&](Bytes* f) { (*f)[session.blockEnds[2] - 14] = 0x40; }, "broken options"},
    };
    for (const Case& c : cases) {
        Bytes file = session.file;
        c.breakIt(&file);
        ParsedCapture read;
        std::string error;
        EXPECT_FALSE(ParseCaptureFile(file.data(), file.size(), &read, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
