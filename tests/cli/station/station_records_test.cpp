// A line of two stations whose PostgreSQL server is stopped and started while they run.
#include <gtest/gtest.h>

#include <chrono>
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

// Both stations get the same limits, program and intervals; only the slots, the station name and
// the local database file differ.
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
    // Every slot is filled first. After that, each recorded unit is pulled at once and replaced
    // 500 ms later.
    EndlessShift(ModuleSlots* slots, Station* station) : slots_(slots) {
        for (size_t i = 0; i < slots->slots().size(); ++i)
            slots->put(i, NextFinger());
        // The refill sleeps on a thread of its own, so the station's callback returns without
        // waiting those 500 ms.
        station->onRecorded([this](size_t row, const UnitRecord&) {
            slots_->pull(row);
            // refills_ is guarded because callbacks append to it while the destructor may be
            // joining it.
            std::lock_guard<std::mutex> lock(mutex_);
            refills_.emplace_back([this, row] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                slots_->put(row, NextFinger());
            });
        });
    }
    // The shifts end at the block's close, after both runs are stopped and joined, so no callback
    // adds a thread while these are joined.
    ~EndlessShift() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::thread& refill : refills_)
            refill.join();
    }

  private:
    // The finger numbers cycle through 10..69: call 0 gives 10, call 59 gives 69, and call 60
    // gives 10 again. finger_ is atomic because the constructor and the refill threads both call
    // this.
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
    // EXPECT is used rather than ASSERT because ASSERT cannot return from a function that yields a
    // value. On failure this returns whatever was read.
    EXPECT_TRUE(store.openToRead(database, &error)) << error;
    EXPECT_TRUE(store.readAll(&records, &error)) << error;
    return records;
}

TEST(StationRecords, TwoStationsKeepEveryRecordOnceOnAServerStoppedAndStartedMidRun) {
    ScratchPostgres server;
    ASSERT_TRUE(server.ready()) << server.why();
    ASSERT_EQ(server.query("CREATE DATABASE line"), "");
    ModuleSlots slotsA(3);
    ModuleSlots slotsB(3);
    StationSettings a = SettingsFor(slotsA, "station-a", slotsA.folder() + "/a.db");
    StationSettings b = SettingsFor(slotsB, "station-b", slotsB.folder() + "/b.db");
    // Both stations write to the same server database, so their records must not collide or repeat
    // there.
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
            // atol of the query's text; an empty or failed reply reads as 0, which keeps the waits
            // going.
            return std::atol(server.query("SELECT count(*) FROM records", "line").c_str());
        };
        auto recorded = [](const Station& station) {
            StationCounts counts = station.counts();
            // Only finished units count here; queued is a separate figure.
            return counts.pass + counts.fail + counts.error;
        };
        auto waitFor = [](const std::function<bool()>& condition) {
            auto deadline = Clock::now() + std::chrono::seconds(120);
            while (Clock::now() < deadline && !condition())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The condition is checked once more after the loop, so the result reflects the state
            // at the deadline.
            return condition();
        };
        // Both write; then the server stops while each records three more units.
        EXPECT_TRUE(waitFor([&] { return onServer() >= 4; }));
        // At least four rows on the server show that writing worked before the stop.
        ASSERT_TRUE(server.stop());
        size_t atStopA = recorded(stationA);
        size_t atStopB = recorded(stationB);
        EXPECT_TRUE(waitFor([&] {
            return recorded(stationA) >= atStopA + 3 && recorded(stationB) >= atStopB + 3;
        }));
        // Some record must have waited in a station's queue while the server was down.
        EXPECT_GT(stationA.counts().queued + stationB.counts().queued, 0u)
            << "no record waited for the stopped server";
        ASSERT_TRUE(server.start());
        // Both catch up, and go on writing.
        EXPECT_TRUE(waitFor([&] {
            return stationA.counts().queued == 0 && stationB.counts().queued == 0 &&
                   recorded(stationA) >= atStopA + 5 && recorded(stationB) >= atStopB + 5;
        }));
        // Both runs are stopped and joined before the shifts are destroyed at the block's end.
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
    // Any duplicate row on the server makes the vector longer than its set of ids.
    EXPECT_EQ(remote.size(), remoteIds.size()) << "a record was written twice";
    EXPECT_EQ(remoteIds, local);
    EXPECT_EQ(remoteSteps, localSteps);
    // The server held at least 4 records before the stop, and each station recorded at least 5
    // more after it: 4 + 5 + 5 = 14.
    EXPECT_GE(local.size(), 14u);
    std::set<std::string> stations;
    for (const UnitRecord& record : remote)
        stations.insert(record.station);
    EXPECT_EQ(stations, (std::set<std::string>{"station-a", "station-b"}));
}

}  // namespace
