// The Windows build's station parts under wine: the SQLite store built from the amalgamation,
// statically, with its WAL file; a unit's process started, its output and error lines read and
// its exit code returned, its environment given; a server URL refused with the way round.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/records/record_server.h"
#include "cli/records/record_store.h"
#include "cli/station/unit_process.h"
#include "tests/cli/records/sample_records.h"

namespace {

std::string ScratchFolder() {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quorvel-station-" + NewRecordId().substr(0, 8));
    std::filesystem::create_directories(folder);
    return folder.string();
}

TEST(Win32Station, TheRecordStoreWritesInWalModeAndReadsBackWithARetestLinked) {
    std::string folder = ScratchFolder();
    std::string path = folder + "\\station.db";
    {
        RecordStore store;
        std::string error;
        ASSERT_TRUE(store.open(path, &error)) << error;
        UnitRecord first = SampleRecord("QV-1", UnitOutcome::Fail, "2026-12-13T08:00:00.000Z");
        UnitRecord retest = SampleRecord("QV-1", UnitOutcome::Pass, "2026-12-13T08:01:00.000Z");
        ASSERT_TRUE(store.add(&first, false, &error)) << error;
        ASSERT_TRUE(store.add(&retest, false, &error)) << error;
        EXPECT_EQ(retest.supersedes, first.id);
        EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
        std::vector<UnitRecord> records;
        RecordStore reader;
        ASSERT_TRUE(reader.openToRead(path, &error)) << error;
        ASSERT_TRUE(reader.readAll(&records, &error)) << error;
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].steps.at(2).detail, "Chinese: 指纹");
    }
    std::filesystem::remove_all(folder);
}

TEST(Win32Station, AUnitProcessGivesItsExitCodeItsOutputAndItsErrorLines) {
    std::string folder = ScratchFolder();
    UnitProcess process;
    // cmd's echo to standard error (of a variable the process was given), a line of output, and
    // an exit code of its own.
    process.arguments = {"cmd.exe", "/c",
                         "echo step %QUORVEL_STEP% 1>&2 & echo result-line & exit 9"};
    process.environment = {"QUORVEL_STEP=image"};
    process.outputPath = folder + "\\out.json";
    std::vector<std::string> lines;
    process.onErrorLine = [&](const std::string& line) { lines.push_back(line); };
    process.timeoutMs = 60000;
    std::string error;
    EXPECT_EQ(RunUnitProcess(process, &error), 9) << error;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 10), "step image");
    std::stringstream text;
    {
        std::ifstream out(process.outputPath);
        text << out.rdbuf();
    }
    EXPECT_NE(text.str().find("result-line"), std::string::npos) << text.str();
    // Nothing keeps the unit's files open for long once its process has ended (wine lets go of
    // a dead process's handles a moment later): the station moves them.
    std::error_code failed;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::filesystem::rename(process.outputPath, folder + "\\kept.json", failed);
        if (!failed)
            break;
        Sleep(100);
    }
    EXPECT_FALSE(failed) << failed.message();
    std::filesystem::remove_all(folder, failed);
}

TEST(Win32Station, AServerUrlIsRefusedWithTheWayRound) {
    std::string error;
    EXPECT_FALSE(RecordServerUrlAccepted("postgresql://line@db/records", &error));
    EXPECT_NE(error.find("records import"), std::string::npos) << error;
}

}  // namespace
