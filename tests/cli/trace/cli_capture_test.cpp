// --pcap: a run records its own session, and Wireshark's tshark reads it with quorvel.lua, run as
// an operator runs it (an ordinary user): every command by name, its reply's code, the page and
// the score, the bad checksum flagged, both directions, and the rate found by --baud auto. The
// file is a new one for its owner alone, never one that exists or a link.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/cli/cli_fixture.h"
#include "tests/support/capture_file.h"
#include "tests/support/small_disk.h"
#include "tests/support/tshark_fields.h"

namespace {

using Row = TsharkRow;

class CliCapture : public CliAgainstModule {
  protected:
    void SetUp() override {
        CliAgainstModule::SetUp();
        // A module at 115,200 baud that hears no other rate: --baud auto finds it second.
        sim::ServerOptions options;
        options.baud = 115200;
        options.matchHostRate = true;
        module = std::make_unique<sim::ModuleServer>(options);
        ASSERT_TRUE(module->ok()) << module->error();
        module->setAutoFinger(1);
    }

    // tshark with the dissector on a capture, as an ordinary user.
    std::vector<Row> Tshark(const std::string& capture, const std::vector<std::string>& fields) {
        return RunTshark(QUORVEL_DISSECTOR, folder, capture, fields);
    }
};

TEST_F(CliCapture, ACheckupFoundAtItsRateReadsInTsharkWithEveryCommandCodePageAndScore) {
    module->armFault({sim::FaultKind::BadChecksum, 0x01, 1, sim::kDefaultValue});
    std::string capture = File("session.pcapng");
    CliRun run = RunCliWith({"--port", module->devicePath(), "--baud", "auto", "--pcap", capture,
                             "checkup", "--slot", "30", "--report", File("report")});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // As the program reads it: the search's unanswered password at 57,600, then 115,200; every
    // frame the module heard is in the capture as sent.
    ParsedCapture parsed;
    std::string error;
    ASSERT_TRUE(ReadCapture(capture, &parsed, &error)) << error;
    ASSERT_EQ(parsed.interfaces.size(), 2u);
    EXPECT_EQ(parsed.interfaces[0].bitsPerSecond, 57600u);
    EXPECT_EQ(parsed.interfaces[1].bitsPerSecond, 115200u);
    std::vector<sim::Bytes> sentAt115200;
    for (const CaptureRecord& record : parsed.records) {
        if (record.direction == HOST_TO_MODULE && record.interfaceId == 1)
            sentAt115200.push_back(record.bytes);
    }
    EXPECT_EQ(sentAt115200, module->receivedFrames());

    // As Wireshark reads it.
    std::vector<Row> rows =
        Tshark(capture, {"quorvel.direction", "quorvel.command", "quorvel.code", "quorvel.page",
                         "quorvel.score", "quorvel.checksum_status", "quorvel.stream",
                         "quorvel.offset", "frame.interface_description", "_ws.expert.message"});
    ASSERT_EQ(rows.size(), parsed.records.size());
    std::set<std::string> sent, answered;
    int badChecksums = 0;
    std::string lastImageOffset;
    for (const Row& row : rows) {
        const std::string& command = row.at("quorvel.command");
        if (row.at("quorvel.direction") == "host to module")
            sent.insert(command);
        if (row.at("quorvel.direction") == "module to host" && !row.at("quorvel.code").empty())
            answered.insert(command);
        if (row.at("quorvel.checksum_status") == "bad") {
            ++badChecksums;
            EXPECT_EQ(row.at("quorvel.direction"), "module to host");
            EXPECT_TRUE(Has(row.at("_ws.expert.message"), "Bad checksum"));
        }
        if (row.at("quorvel.stream") == "ReadImage")
            lastImageOffset = row.at("quorvel.offset");
        if (command == "StoreTemplate" && row.at("quorvel.direction") == "host to module") {
            EXPECT_EQ(row.at("quorvel.page"), "30");
        }
        if (command == "SearchTemplates" && !row.at("quorvel.code").empty()) {
            EXPECT_EQ(row.at("quorvel.code"), "0x00");
            EXPECT_EQ(row.at("quorvel.page"), "30");
            EXPECT_GE(std::atoi(row.at("quorvel.score").c_str()), 80);
        }
        if (command == "MatchFeatures" && !row.at("quorvel.code").empty()) {
            EXPECT_GE(std::atoi(row.at("quorvel.score").c_str()), 80);
        }
    }
    const std::set<std::string> checkup = {
        "VerifyPassword", "CaptureImage", "ReadImage",     "ExtractFeatures", "MergeFeatures",
        "StoreTemplate",  "LoadTemplate", "MatchFeatures", "SearchTemplates", "DeleteTemplates"};
    for (const std::string& command : checkup) {
        EXPECT_TRUE(sent.count(command)) << command << " not sent by name";
        EXPECT_TRUE(answered.count(command)) << command << " not answered by name with a code";
    }
    EXPECT_EQ(badChecksums, 1);
    EXPECT_EQ(lastImageOffset, "36736") << "the image's end frame is not at its offset";
    EXPECT_TRUE(Has(rows.front().at("frame.interface_description"), "57600 baud"));
    EXPECT_TRUE(Has(rows.back().at("frame.interface_description"), "115200 baud"));
}

// As every file the console writes: for its owner alone, put in place whole, a link at its name
// replaced and never written through, a folder or a FIFO refused before anything is sent.
TEST_F(CliCapture, TheCaptureIsWrittenAsEveryFileOfTheConsole) {
    auto handshake = [&](const std::string& capture) {
        return RunCliWith(
            {"--port", module->devicePath(), "--baud", "115200", "--pcap", capture, "handshake"});
    };
    std::ofstream(File("target")) << "keep me";
    ASSERT_EQ(symlink(File("target").c_str(), File("planted.pcapng").c_str()), 0);
    std::ofstream(File("old.pcapng")) << "an earlier capture";
    mode_t umaskBefore = umask(022);
    for (const char* name : {"new.pcapng", "planted.pcapng", "old.pcapng"}) {
        CliRun run = handshake(File(name));
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        struct stat status {};
        ASSERT_EQ(lstat(File(name).c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name << " is not a file of its own";
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
        ParsedCapture parsed;
        std::string error;
        EXPECT_TRUE(ReadCapture(File(name), &parsed, &error)) << name << ": " << error;
        EXPECT_EQ(parsed.records.size(), 2u) << name << ": the password and its answer";
    }
    umask(umaskBefore);
    EXPECT_EQ(ReadFileText(File("target")), "keep me");
    // Nothing is left beside them: each was written under a temporary name and renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              4);

    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
    size_t framesBefore = module->receivedFrames().size();
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    } cases[] = {
        {"no name", "", "--pcap is empty"},
        {"a folder", folder, "folder"},
        {"a FIFO", File("fifo"), "FIFO"},
        {"a folder that does not exist", File("none/s.pcapng"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        CliRun run = handshake(c.path);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(Has(run.err, c.says)) << c.name << ": " << run.err;
    }
    EXPECT_EQ(module->receivedFrames().size(), framesBefore) << "a refused run reached the module";
}

// A capture that fills the disk stops on its last whole record and says so at once; the run goes
// on, and its exit code says the capture is incomplete.
TEST_F(CliCapture, ACaptureThatFillsTheDiskEndsOnAWholeRecordAndSaysSo) {
    SmallDisk disk(File("disk"), "8k");
    if (!disk.ready())
        GTEST_SKIP() << "no small file system to fill here (needs root and mount)";
    std::string capture = File("disk/s.pcapng");
    ASSERT_EQ(SetModulePortDevice(PORT, module->devicePath().c_str()), 1);
    CliRun run = Run({"--baud", "115200", "--pcap", capture, "image", "--raw", File("f.raw")});
    ParsedCapture parsed;
    std::string error;
    bool whole = ReadCapture(capture, &parsed, &error);
    disk.Unmount();
    EXPECT_EQ(run.exitCode, 7) << run.err;
    std::string notice = "quorvel-cli: --pcap: the capture " + capture +
                         " stopped recording (No space left on device); it ends on the last "
                         "whole record before that\n";
    size_t said = run.err.find(notice);
    EXPECT_NE(said, std::string::npos) << run.err;
    // At once: before the image's end, which the result line tells.
    EXPECT_LT(said, run.err.find("image of 256 x 288 saved")) << run.err;
    EXPECT_TRUE(Has(run.err,
                    "stopped recording (No space left on device): it holds the records "
                    "before that, and ends on a whole one"))
        << run.err;
    EXPECT_TRUE(whole) << error;
    EXPECT_GT(parsed.records.size(), 0u);
    EXPECT_EQ(ReadFileBytes(File("f.raw")).size(), 36864u) << "the run did not go on";
}

}  // namespace
