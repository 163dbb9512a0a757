// A station's records when things go wrong around it: the station killed mid-run, and a line of
// two stations whose PostgreSQL server is stopped and started while they run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/records/record_server.h"
#include "cli/records/record_store.h"
#include "cli/station/station_run.h"
#include "tests/cli/station/module_slots.h"
#include "tests/support/scratch_postgres.h"

namespace {

using Clock = std::chrono::steady_clock;

StationSettings SettingsFor(const ModuleSlots& slots, const std::string& station,
                            const std::string& database) {
    StationSettings settings;
    settings.station = station;
    settings.operatorName = "Chen Jie";
    settings.slots = slots.slots();
    settings.database = database;
    settings.limits = DefaultCheckupLimits();
    settings.scratchSlot = 100;
    settings.program = QUORVEL_CLI_PROGRAM;
    settings.probeMs = 200;
    settings.outboxRetryMs = 200;
    return settings;
}

// Each unit recorded is taken out and a new one put in a moment later, for as long as the run
// goes on.
class EndlessShift {
  public:
    EndlessShift(ModuleSlots* slots, Station* station) : slots_(slots) {
        for (size_t i = 0; i < slots->slots().size(); ++i)
            slots->put(i, NextFinger());
        station->onRecorded([this](size_t row, const UnitRecord&) {
            slots_->pull(row);
            std::lock_guard<std::mutex> lock(mutex_);
            refills_.emplace_back([this, row] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                slots_->put(row, NextFinger());
            });
        });
    }
    ~EndlessShift() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::thread& refill : refills_)
            refill.join();
    }

  private:
    uint32_t NextFinger() { return 10 + finger_++ % 60; }
    ModuleSlots* slots_;
    std::atomic<uint32_t> finger_{0};
    std::mutex mutex_;
    std::vector<std::thread> refills_;
};

std::vector<UnitRecord> ReadRecords(const std::string& database) {
    RecordStore store;
    std::vector<UnitRecord> records;
    std::string error;
    EXPECT_TRUE(store.openToRead(database, &error)) << error;
    EXPECT_TRUE(store.readAll(&records, &error)) << error;
    return records;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StationRecords, AStationKilledMidRunLosesNoRecordItHadFinished) {
    char pattern[] = "/tmp/quorvel-killed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    std::string database = folder + "/station.db";
    std::string log = folder + "/station.log";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The station, its fixture and its scratch files all in the test's folder.
        setenv("TMPDIR", folder.c_str(), 1);
        ModuleSlots slots(4);
        Station station(SettingsFor(slots, "killed", database));
        EndlessShift shift(&slots, &station);
        std::string error;
        if (!station.open(&error))
            _exit(2);
        std::ofstream out(log);
        station.run(out, false);
        _exit(3);  // an endless run never ends by itself
    }
    // Kill it once it has said the outcome of five units, while it checks more.
    std::regex said(R"(: unit (\S+) (PASS|FAIL|ERROR))");
    auto deadline = Clock::now() + std::chrono::seconds(90);
    size_t finished = 0;
    while (Clock::now() < deadline && finished < 5) {
        std::string text = FileText(log);
        finished = std::distance(std::sregex_iterator(text.begin(), text.end(), said),
                                 std::sregex_iterator());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GE(finished, 5u) << FileText(log);

    // Every unit the station had said was done is in the file, with its outcome; the file opens
    // for the next run.
    std::string text = FileText(log);
    std::vector<UnitRecord> records = ReadRecords(database);
    std::map<std::string, std::string> stored;
    for (const UnitRecord& record : records)
        stored[record.label] = UnitOutcomeName(record.outcome);
    size_t checked = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), said);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(stored[(*it)[1]], (*it)[2]) << "the record of " << (*it)[1] << " was lost";
        ++checked;
    }
    EXPECT_GE(checked, 5u);
    RecordStore again;
    std::string error;
    EXPECT_TRUE(again.open(database, &error)) << error;
    std::filesystem::remove_all(folder);
}

TEST(StationRecords, TwoStationsKeepEveryRecordOnceOnAServerStoppedAndStartedMidRun) {
    ScratchPostgres server;
    ASSERT_TRUE(server.ready()) << server.why();
    ASSERT_EQ(server.query("CREATE DATABASE line"), "");
    ModuleSlots slotsA(3);
    ModuleSlots slotsB(3);
    StationSettings a = SettingsFor(slotsA, "station-a", slotsA.folder() + "/a.db");
    StationSettings b = SettingsFor(slotsB, "station-b", slotsB.folder() + "/b.db");
    a.serverUrl = b.serverUrl = server.url("line");
    Station stationA(a);
    Station stationB(b);
    std::string error;
    ASSERT_TRUE(stationA.open(&error)) << error;
    ASSERT_TRUE(stationB.open(&error)) << error;
    std::ostringstream outA;
    std::ostringstream outB;
    {
        EndlessShift shiftA(&slotsA, &stationA);
        EndlessShift shiftB(&slotsB, &stationB);
        std::thread runA([&] { stationA.run(outA, false); });
        std::thread runB([&] { stationB.run(outB, false); });
        auto onServer = [&] {
            return std::atol(server.query("SELECT count(*) FROM records", "line").c_str());
        };
        auto recorded = [](const Station& station) {
            StationCounts counts = station.counts();
            return counts.pass + counts.fail + counts.error;
        };
        auto waitFor = [](const std::function<bool()>& condition) {
            auto deadline = Clock::now() + std::chrono::seconds(120);
            while (Clock::now() < deadline && !condition())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return condition();
        };
        // Both write; then the server stops while each records three more units.
        EXPECT_TRUE(waitFor([&] { return onServer() >= 4; }));
        ASSERT_TRUE(server.stop());
        size_t atStopA = recorded(stationA);
        size_t atStopB = recorded(stationB);
        EXPECT_TRUE(waitFor([&] {
            return recorded(stationA) >= atStopA + 3 && recorded(stationB) >= atStopB + 3;
        }));
        EXPECT_GT(stationA.counts().queued + stationB.counts().queued, 0u)
            << "no record waited for the stopped server";
        ASSERT_TRUE(server.start());
        // Both catch up, and go on writing.
        EXPECT_TRUE(waitFor([&] {
            return stationA.counts().queued == 0 && stationB.counts().queued == 0 &&
                   recorded(stationA) >= atStopA + 5 && recorded(stationB) >= atStopB + 5;
        }));
        stationA.stop();
        stationB.stop();
        runA.join();
        runB.join();
    }
    // Every record of both files is on the server once, with its steps; no other is there.
    std::set<std::string> local;
    size_t localSteps = 0;
    for (const std::string& file : {a.database, b.database}) {
        for (const UnitRecord& record : ReadRecords(file)) {
            local.insert(record.id);
            localSteps += record.steps.size();
        }
    }
    RecordServer line(server.url("line"));
    std::vector<UnitRecord> remote;
    ASSERT_TRUE(line.readAll(&remote, &error)) << error;
    std::set<std::string> remoteIds;
    size_t remoteSteps = 0;
    for (const UnitRecord& record : remote) {
        remoteIds.insert(record.id);
        remoteSteps += record.steps.size();
    }
    EXPECT_EQ(remote.size(), remoteIds.size()) << "a record was written twice";
    EXPECT_EQ(remoteIds, local);
    EXPECT_EQ(remoteSteps, localSteps);
    EXPECT_GE(local.size(), 14u);
    std::set<std::string> stations;
    for (const UnitRecord& record : remote)
        stations.insert(record.station);
    EXPECT_EQ(stations, (std::set<std::string>{"station-a", "station-b"}));
}

}  // namespace
