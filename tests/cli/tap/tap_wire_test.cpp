// The tap's wire and recorder in-process, between a host that opens the tap's pseudo-terminal as
// its port and a module played by the test on a pseudo-terminal of its own: the module's bytes
// reach the host in full up to what a port holds, and past it are dropped, counted exactly and
// recorded as dropped; a host gets nothing from before it opened the port; settings the module's
// port cannot take are refused and the host's bytes then recorded as unheard. In every case the
// records hold exactly the bytes that crossed, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "capture/capture_writer.h"
#include "cli/tap/tap_recorder.h"
#include "cli/tap/tap_report.h"
#include "cli/tap/tap_wire.h"
#include "link/serial_line.h"
#include "sim/frames/frame_bytes.h"
#include "sim/line/pseudo_terminal.h"
#include "tests/support/scratch_folder.h"

namespace {

using sim::Bytes;

const Bytes kVerify = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00,
                       0x07, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B};

// The tap's wire and recorder on threads of their own, the capture kept in memory.
class WireRig {
  public:
    explicit WireRig(size_t heldBytes, TapWire::ApplySettings apply = ApplySerialLineSettings) {
        linkPath = folder_.in("host");
        moduleFd_ =
            OpenSerialLine(module.slavePath().c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
        std::string error;
        bool refused = false;
        ok = folder_.ok() && moduleFd_ >= 0 && host.open(linkPath, 57600, &error, &refused);
        wire = std::make_unique<TapWire>(moduleFd_, host, events, 57600, heldBytes, apply);
        wire->begin();
        capture = std::make_unique<CaptureWriter>(
            [this](const std::vector<uint8_t>& block) {
                file.insert(file.end(), block.begin(), block.end());
                return true;
            },
            "test", "module", "the wire", 57600);
        report = std::make_unique<TapReport>([this](const std::string& line) { lines += line; },
                                             CaptureTimeNow());
        recorder = std::make_unique<TapRecorder>(events, *report, capture.get());
        wireThread_ = std::thread([this] { wire->run(stopWire_); });
        recorderThread_ = std::thread([this] { recorder->run(stopRecorder_); });
    }
    ~WireRig() {
        stop();
        CloseSerialLine(moduleFd_);
    }
    // Ends both threads; the capture is then whole.
    void stop() {
        if (!wireThread_.joinable())
            return;
        stopWire_ = true;
        wireThread_.join();
        stopRecorder_ = true;
        recorderThread_.join();
    }
    ParsedCapture parsed() {
        ParsedCapture read;
        std::string error;
        EXPECT_TRUE(ParseCaptureFile(file.data(), file.size(), &read, &error)) << error;
        return read;
    }

    sim::PseudoTerminal module;
    TapHostEnd host;
    TapEvents events{16u << 20};
    std::unique_ptr<TapWire> wire;
    Bytes file;
    std::string lines;
    std::unique_ptr<CaptureWriter> capture;
    std::unique_ptr<TapReport> report;
    std::unique_ptr<TapRecorder> recorder;
    std::string linkPath;
    bool ok = false;

  private:
    ScratchFolder folder_{"tap-wire"};
    int moduleFd_ = -1;
    std::atomic<bool> stopWire_{false};
    std::atomic<bool> stopRecorder_{false};
    std::thread wireThread_;
    std::thread recorderThread_;
};

// Reads what arrives until nothing has for quietMs.
Bytes ReadUntilQuiet(int fd, int quietMs) {
    Bytes bytes;
    uint8_t buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, quietMs) != 1)
            return bytes;
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

// The module's bytes as the records hold them: those the host got, those it never did, and all
// of them in the order they crossed.
struct FromModule {
    Bytes delivered;
    Bytes dropped;
    Bytes all;
    uint64_t dropCount = 0;
};

FromModule ModuleRecords(const ParsedCapture& capture) {
    FromModule found;
    for (const CaptureRecord& record : capture.records) {
        if (record.direction != MODULE_TO_HOST)
            continue;
        Bytes& part = record.dropCount ? found.dropped : found.delivered;
        part.insert(part.end(), record.bytes.begin(), record.bytes.end());
        found.all.insert(found.all.end(), record.bytes.begin(), record.bytes.end());
        found.dropCount += record.dropCount;
    }
    return found;
}

Bytes Pattern(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(TapWire, AHostThatStopsReadingGetsEverythingUpToTheBoundAndThePastIsCountedAsDropped) {
    const size_t bound = 8192;
    WireRig rig(bound);
    ASSERT_TRUE(rig.ok);
    int host = OpenSerialLine(rig.linkPath.c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
    ASSERT_GE(host, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the open is noticed
    // The module sends far more than the host's port and the tap together hold, while the host
    // reads nothing.
    const Bytes sent = Pattern(400 * 1024);
    for (size_t at = 0; at < sent.size(); at += 4096) {
        ASSERT_TRUE(rig.module.write(sent.data() + at, std::min<size_t>(4096, sent.size() - at)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Bytes got = ReadUntilQuiet(host, 300);
    rig.stop();
    CloseSerialLine(host);

    FromModule records = ModuleRecords(rig.parsed());
    EXPECT_EQ(records.all, sent) << "every byte that crossed is recorded, in order";
    EXPECT_EQ(records.delivered, got) << "what the records call delivered is what the host got";
    EXPECT_GT(records.dropped.size(), 0u);
    EXPECT_EQ(records.dropCount, records.dropped.size());
    EXPECT_EQ(rig.wire->droppedPastBound(), records.dropped.size());
    // The host got at least what the tap keeps for it.
    EXPECT_GE(got.size(), bound);
    EXPECT_NE(rig.lines.find("the host never got, dropped: the host had not read the 8,192 bytes"),
              std::string::npos)
        << rig.lines;
}

TEST(TapWire, AHostGetsOnlyWhatCameWhileItHadThePortOpen) {
    WireRig rig(TAP_HELD_BYTES);
    ASSERT_TRUE(rig.ok);
    const Bytes early = Pattern(3000);
    ASSERT_TRUE(rig.module.write(early));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int host = OpenSerialLine(rig.linkPath.c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
    ASSERT_GE(host, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Bytes late = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A};
    ASSERT_TRUE(rig.module.write(late));
    // Read, then the port closed: what comes next reaches nobody, and the next host finds none of
    // it.
    Bytes got = ReadUntilQuiet(host, 300);
    CloseSerialLine(host);
    ASSERT_TRUE(rig.module.write(late));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int next = OpenSerialLine(rig.linkPath.c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
    ASSERT_GE(next, 0);
    EXPECT_TRUE(ReadUntilQuiet(next, 300).empty()) << "a stale byte reached the next host";
    CloseSerialLine(next);
    rig.stop();

    EXPECT_EQ(got, late);
    FromModule records = ModuleRecords(rig.parsed());
    Bytes both = early;
    both.insert(both.end(), late.begin(), late.end());
    both.insert(both.end(), late.begin(), late.end());
    EXPECT_EQ(records.all, both);
    EXPECT_EQ(records.delivered, late);
    EXPECT_EQ(rig.wire->droppedWithoutHost(), early.size() + late.size());
    EXPECT_NE(rig.lines.find("no host had the port open"), std::string::npos) << rig.lines;
}

TEST(TapWire, SettingsTheModulesPortCannotTakeAreRefusedAndTheHostIsThenUnheard) {
    // A module's port that holds nothing but 57,600 baud.
    WireRig rig(TAP_HELD_BYTES, [](int line, const SerialLineSettings& settings) {
        return settings.baudRate == 57600 ? ApplySerialLineSettings(line, settings) : 0;
    });
    ASSERT_TRUE(rig.ok);
    int host = OpenSerialLine(rig.linkPath.c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
    ASSERT_GE(host, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(SetSerialLineRate(host, 4000000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(host, kVerify.data(), kVerify.size()), static_cast<ssize_t>(kVerify.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(rig.module.read(100).empty()) << "the module heard a host it cannot hear";
    ASSERT_EQ(SetSerialLineRate(host, 57600), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(host, kVerify.data(), kVerify.size()), static_cast<ssize_t>(kVerify.size()));
    EXPECT_EQ(rig.module.readExactly(kVerify.size(), 2000), kVerify);
    CloseSerialLine(host);
    rig.stop();

    ParsedCapture capture = rig.parsed();
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].errors, static_cast<uint32_t>(RECORD_RATE_ERROR));
    EXPECT_EQ(capture.records[0].bytes, kVerify);
    EXPECT_NE(capture.records[0].comment.find("sent at 4000000 baud, 8N2"), std::string::npos)
        << capture.records[0].comment;
    EXPECT_EQ(capture.records[1].errors, 0u);
    EXPECT_EQ(capture.records[1].bytes, kVerify);
    EXPECT_EQ(capture.interfaces.size(), 1u) << "the module's port never left 57,600 baud";
    EXPECT_NE(rig.lines.find("! the host set its side to 4000000 baud; the module's port cannot be "
                             "set to it"),
              std::string::npos)
        << rig.lines;
    EXPECT_NE(rig.lines.find("! from the host: 16 bytes the module did not hear"),
              std::string::npos)
        << rig.lines;
}

TEST(TapWire, AHostThatClosesWithBytesInFlightLeavesNoneOfThemToTheNext) {
    WireRig rig(TAP_HELD_BYTES);
    ASSERT_TRUE(rig.ok);
    int host = OpenSerialLine(rig.linkPath.c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
    ASSERT_GE(host, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Bytes sent = Pattern(3000);
    ASSERT_TRUE(rig.module.write(sent));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint8_t part[1000];
    ASSERT_EQ(read(host, part, sizeof part), static_cast<ssize_t>(sizeof part));
    CloseSerialLine(host);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int next = OpenSerialLine(rig.linkPath.c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
    ASSERT_GE(next, 0);
    EXPECT_TRUE(ReadUntilQuiet(next, 300).empty()) << "the next host got the last one's bytes";
    CloseSerialLine(next);
    rig.stop();
    EXPECT_EQ(rig.wire->unreadAtClose(), sent.size() - sizeof part);
    EXPECT_EQ(ModuleRecords(rig.parsed()).delivered, sent) << "they crossed to the host's port";
    EXPECT_NE(rig.lines.find("the host closed its end with at least 2,000 bytes from the module "
                             "unread"),
              std::string::npos)
        << rig.lines;
}

}  // namespace
