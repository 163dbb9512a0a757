// The station's SQLite file: records whole, retests linked, the outbox, one writer for many
// workers, and nothing finished lost when the station is killed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <thread>

#include "cli/records/record_store.h"
#include "tests/cli/records/sample_records.h"
#include "tests/support/scratch_folder.h"

namespace {

class RecordStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
        path = folder + "/station.db";
    }
    ScratchFolder scratch{"records"};
    std::string folder;
    std::string path;
};

// Runs SQL on a file with a connection of its own.
bool Execute(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void ExpectSameRecord(const UnitRecord& a, const UnitRecord& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.station, b.station);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.labelSource, b.labelSource);
    EXPECT_EQ(a.operatorName, b.operatorName);
    EXPECT_EQ(a.software, b.software);
    EXPECT_EQ(a.limitsVersion, b.limitsVersion);
    EXPECT_EQ(a.limitsHash, b.limitsHash);
    EXPECT_EQ(a.started, b.started);
    EXPECT_EQ(a.ended, b.ended);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.failedStep, b.failedStep);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.supersedes, b.supersedes);
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (size_t i = 0; i < a.steps.size(); ++i) {
        EXPECT_EQ(a.steps[i].name, b.steps[i].name);
        EXPECT_EQ(a.steps[i].measurement, b.steps[i].measurement);
        EXPECT_EQ(a.steps[i].unit, b.steps[i].unit);
        EXPECT_EQ(a.steps[i].low, b.steps[i].low);
        EXPECT_EQ(a.steps[i].high, b.steps[i].high);
        EXPECT_EQ(a.steps[i].outcome, b.steps[i].outcome);
        EXPECT_EQ(a.steps[i].detail, b.steps[i].detail);
    }
}

TEST_F(RecordStoreTest, ARecordReadsBackWholeAndARetestSupersedesTheLatestRecordOfItsLabel) {
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    UnitRecord first = SampleRecord("QV-0001", UnitOutcome::Fail, "2026-12-13T08:00:00.000Z");
    UnitRecord other = SampleRecord("QV-0002", UnitOutcome::Pass, "2026-12-13T08:00:01.000Z");
    UnitRecord second = SampleRecord("QV-0001", UnitOutcome::Error, "2026-12-13T08:05:00.000Z");
    UnitRecord third = SampleRecord("QV-0001", UnitOutcome::Pass, "2026-12-13T08:09:00.000Z");
    for (UnitRecord* record : {&first, &other, &second, &third})
        ASSERT_TRUE(store.add(record, false, &error)) << error;
    EXPECT_EQ(first.supersedes, "");
    EXPECT_EQ(other.supersedes, "");
    EXPECT_EQ(second.supersedes, first.id);
    EXPECT_EQ(third.supersedes, second.id);

    // Read by another connection, as records and import read a station's file.
    RecordStore reader;
    std::vector<UnitRecord> records;
    ASSERT_TRUE(reader.openToRead(path, &error)) << error;
    ASSERT_TRUE(reader.readAll(&records, &error)) << error;
    ASSERT_EQ(records.size(), 4u);
    ExpectSameRecord(records[0], first);
    ExpectSameRecord(records[1], other);
    ExpectSameRecord(records[2], second);
    ExpectSameRecord(records[3], third);
    std::vector<std::string> queued;
    ASSERT_TRUE(reader.queued(10, &queued, &error));
    EXPECT_TRUE(queued.empty()) << "records were queued for a server that nobody named";
}

TEST_F(RecordStoreTest, TheFileIsInWalModeAndTheOutboxGivesItsRecordsOldestFirstUntilDelivered) {
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        UnitRecord record = SampleRecord("QV-" + std::to_string(i), UnitOutcome::Pass);
        ASSERT_TRUE(store.add(&record, true, &error)) << error;
        ids.push_back(record.id);
    }
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
    std::vector<std::string> queued;
    ASSERT_TRUE(store.queued(3, &queued, &error));
    EXPECT_EQ(queued, std::vector<std::string>(ids.begin(), ids.begin() + 3));
    ASSERT_TRUE(store.delivered(ids[0], &error));
    ASSERT_TRUE(store.delivered(ids[2], &error));
    ASSERT_TRUE(store.queued(10, &queued, &error));
    EXPECT_EQ(queued, (std::vector<std::string>{ids[1], ids[3], ids[4]}));
    // The outbox survives a new start of the station.
    RecordStore again;
    ASSERT_TRUE(again.open(path, &error)) << error;
    ASSERT_TRUE(again.queued(10, &queued, &error));
    EXPECT_EQ(queued.size(), 3u);
}

TEST_F(RecordStoreTest, AFileOfAnotherProgramOrOfANewerSchemaIsRefused) {
    std::string error;
    {
        RecordStore store;
        ASSERT_TRUE(store.open(path, &error));
    }
    // A database of some other program, and the station's own file from a newer version.
    std::string other = folder + "/other.db";
    ASSERT_TRUE(Execute(other, "CREATE TABLE t(x); PRAGMA user_version=3"));
    ASSERT_TRUE(Execute(path, "PRAGMA user_version=9"));
    struct {
        std::string file;
        std::string says;
    } cases[] = {
        {other, "a database of another program"},
        {path, "a newer quorvel-cli"},
    };
    for (const auto& c : cases) {
        RecordStore store;
        EXPECT_FALSE(store.open(c.file, &error)) << c.file;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    std::ofstream(folder + "/notes.db") << "not a database at all, but long enough to be read";
    RecordStore store;
    EXPECT_FALSE(store.openToRead(folder + "/notes.db", &error));
    EXPECT_NE(error.find(folder + "/notes.db"), std::string::npos) << error;
}

// The workers of a station write at once through the one store; a reader in another process
// (records, while the station runs) never makes a write fail, nor fails itself.
TEST_F(RecordStoreTest, WorkersWritingAtOnceWithAReaderBesideThemLoseNoRecord) {
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    // The reader, forked before any thread starts; it reads until the pipe closes.
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(done[1]);
        RecordStore other;
        std::string e;
        std::vector<UnitRecord> seen;
        if (!other.openToRead(path, &e))
            _exit(2);
        int reads = 0;
        for (;;) {
            pollfd closed{done[0], POLLIN, 0};
            if (poll(&closed, 1, 0) > 0)
                _exit(reads > 0 ? 0 : 3);
            if (!other.readAll(&seen, &e))
                _exit(1);
            ++reads;
        }
    }
    close(done[0]);
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i) {
                UnitRecord record = SampleRecord("W" + std::to_string(w) + "-" + std::to_string(i),
                                                 UnitOutcome::Pass, UtcMillisecondTimestamp(),
                                                 "slot-" + std::to_string(w));
                std::string e;
                if (!store.add(&record, true, &e))
                    ++failures;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    close(done[1]);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader failed: " << status;
    EXPECT_EQ(failures, 0);
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store.readAll(&records, &error));
    EXPECT_EQ(records.size(), 200u);
}

// A station killed at any moment: every record whose write had returned is in the file, whole.
TEST_F(RecordStoreTest, AStationKilledWhileWritingLosesNoRecordItHadFinished) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        RecordStore store;
        std::string error;
        if (!store.open(path, &error))
            _exit(1);
        for (int i = 0;; ++i) {
            UnitRecord record = SampleRecord("K-" + std::to_string(i), UnitOutcome::Pass);
            if (!store.add(&record, true, &error))
                _exit(2);
            std::string line = record.id + "\n";
            if (write(pipeEnds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                _exit(3);
        }
    }
    close(pipeEnds[1]);
    std::string finished;
    char buffer[4096];
    // Kill it once it has finished a good number of records, in the middle of more.
    while (std::count(finished.begin(), finished.end(), '\n') < 40) {
        ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "the writer ended by itself";
        finished.append(buffer, static_cast<size_t>(n));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        finished.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);

    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    std::istringstream ids(finished);
    std::string id;
    int checked = 0;
    while (std::getline(ids, id)) {
        UnitRecord record;
        ASSERT_TRUE(store.read(id, &record, &error)) << "record " << id << " was lost " << error;
        EXPECT_EQ(record.steps.size(), 3u);
        ++checked;
    }
    EXPECT_GE(checked, 40);
}

}  // namespace
