// Records on a PostgreSQL server (Debian's, started by the test as an ordinary user): each
// written once by its id, the outbox brought over after the server was away, and an import that
// changes nothing the second time.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/records/outbox_delivery.h"
#include "cli/records/record_import.h"
#include "cli/records/record_server.h"
#include "cli/records/record_store.h"
#include "tests/cli/records/sample_records.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scratch_postgres.h"

namespace {

class RecordServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new ScratchPostgres(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->ready()) << server->why();
        // A database of its own for each test.
        database = "t" + NewRecordId().substr(0, 12);
        ASSERT_EQ(server->query("CREATE DATABASE " + database), "") << "no database";
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
    }
    std::string Count(const char* table) {
        return server->query(std::string("SELECT count(*) FROM ") + table, database);
    }

    static ScratchPostgres* server;
    std::string database;
    ScratchFolder scratch{"records"};
    std::string folder;
};

ScratchPostgres* RecordServerTest::server = nullptr;

TEST_F(RecordServerTest, ARecordWrittenTwiceIsOnTheServerOnceAndReadsBackWhole) {
    RecordServer records(server->url(database));
    std::string error;
    UnitRecord record = SampleRecord("QV-0001", UnitOutcome::Fail);
    record.supersedes = NewRecordId();
    bool added = false;
    ASSERT_TRUE(records.write(record, &added, &error)) << error;
    EXPECT_TRUE(added);
    ASSERT_TRUE(records.write(record, &added, &error)) << error;
    EXPECT_FALSE(added);
    EXPECT_EQ(Count("records"), "1");
    EXPECT_EQ(Count("steps"), "3");
    std::vector<UnitRecord> read;
    ASSERT_TRUE(records.readAll(&read, &error)) << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].supersedes, record.supersedes);
    EXPECT_EQ(read[0].steps.at(2).detail, "Chinese: 指纹");
    EXPECT_EQ(read[0].steps.at(1).measurement, 0.25);
    EXPECT_FALSE(read[0].steps.at(2).measurement.has_value());
}

TEST_F(RecordServerTest, TheOutboxCatchesUpAfterTheServerWasStoppedAndKeepsEveryRecordOnce) {
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.open(folder + "/station.db", &error)) << error;
    RecordServer records(server->url(database));
    OutboxDelivery outbox(&store, &records, 50);
    for (int i = 0; i < 3; ++i) {
        UnitRecord record = SampleRecord("A-" + std::to_string(i), UnitOutcome::Pass);
        ASSERT_TRUE(store.add(&record, true, &error)) << error;
    }
    ASSERT_TRUE(outbox.deliverQueued(&error)) << error;
    EXPECT_EQ(Count("records"), "3");

    ASSERT_TRUE(server->stop());
    std::vector<std::string> lastQueued;
    for (int i = 0; i < 4; ++i) {
        UnitRecord record = SampleRecord("B-" + std::to_string(i), UnitOutcome::Fail);
        ASSERT_TRUE(store.add(&record, true, &error)) << error;
        lastQueued.push_back(record.id);
    }
    EXPECT_FALSE(outbox.deliverQueued(&error));
    EXPECT_FALSE(outbox.state().serverReached);
    std::vector<std::string> queued;
    ASSERT_TRUE(store.queued(10, &queued, &error));
    EXPECT_EQ(queued, lastQueued) << "records left the outbox that the server never had";

    ASSERT_TRUE(server->start());
    // One record reached the server before, but its answer was lost: it is still queued.
    UnitRecord lost;
    ASSERT_TRUE(store.read(lastQueued[1], &lost, &error));
    bool added = false;
    ASSERT_TRUE(records.write(lost, &added, &error)) << error;
    outbox.start();
    for (int i = 0; i < 400 && (Count("records") != "7" || !queued.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(store.queued(10, &queued, &error));
    }
    outbox.stop();
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(Count("records"), "7");
    EXPECT_EQ(Count("steps"), "21");
    EXPECT_EQ(server->query("SELECT count(DISTINCT id) FROM records", database), "7");
}

TEST_F(RecordServerTest, AnImportRunTwiceChangesNothingTheSecondTime) {
    std::string file = folder + "/windows-station.db";
    std::string error;
    {
        RecordStore store;
        ASSERT_TRUE(store.open(file, &error)) << error;
        UnitRecord first = SampleRecord("W-1", UnitOutcome::Fail, "2026-12-13T08:00:00.000Z");
        UnitRecord retest = SampleRecord("W-1", UnitOutcome::Pass, "2026-12-13T08:10:00.000Z");
        UnitRecord other = SampleRecord("W-2", UnitOutcome::Error, "2026-12-13T08:01:00.000Z");
        for (UnitRecord* record : {&first, &retest, &other})
            ASSERT_TRUE(store.add(record, false, &error)) << error;
    }
    RecordServer records(server->url(database));
    ImportCount count;
    ASSERT_TRUE(ImportRecords(file, &records, &count, &error)) << error;
    EXPECT_EQ(count.read, 3u);
    EXPECT_EQ(count.added, 3u);
    std::string before = server->query(
        "SELECT string_agg(id || label || outcome || coalesce(supersedes, '-'), ',' ORDER BY id) "
        "FROM records",
        database);
    ImportCount again;
    ASSERT_TRUE(ImportRecords(file, &records, &again, &error)) << error;
    EXPECT_EQ(again.added, 0u);
    EXPECT_EQ(again.present, 3u);
    EXPECT_EQ(
        server->query("SELECT string_agg(id || label || outcome || coalesce(supersedes, '-'), ',' "
                      "ORDER BY id) FROM records",
                      database),
        before);
    EXPECT_EQ(Count("steps"), "9");
    EXPECT_EQ(server->query("SELECT count(*) FROM records WHERE supersedes IS NOT NULL", database),
              "1");
}

TEST_F(RecordServerTest, AServerThatCannotBeReachedIsSaidWithoutItsPassword) {
    server->query("SELECT 1");
    RecordServer records("postgresql://quorvel:secret@127.0.0.1:1/none");
    std::string error;
    bool added = false;
    EXPECT_FALSE(records.write(SampleRecord("X", UnitOutcome::Pass), &added, &error));
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_NE(error.find("postgresql://quorvel:***@127.0.0.1:1/none"), std::string::npos) << error;
}

}  // namespace
