// A station of eight simulated modules on eight pseudo-terminals: two fail at different steps,
// one has its adapter pulled mid-run, one is swapped for a new unit mid-shift. Every record and
// the yield come out right, and the pulled unit is the station's ERROR, not the unit's FAIL.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "cli/records/record_store.h"
#include "cli/records/record_yield.h"
#include "cli/station/station_run.h"
#include "tests/cli/station/module_slots.h"

namespace {

StationSettings SettingsFor(const ModuleSlots& slots, const std::string& database) {
    StationSettings settings;
    settings.station = "line-1";
    settings.operatorName = "Zhang Min";
    settings.slots = slots.slots();
    settings.database = database;
    settings.limits = DefaultCheckupLimits();
    settings.scratchSlot = 100;
    settings.program = QUORVEL_CLI_PROGRAM;
    settings.probeMs = 200;
    settings.outboxRetryMs = 200;
    return settings;
}

TEST(StationFixture, EightUnitsTwoFailingOnePulledAndOneSwappedAreEachRecordedRight) {
    ModuleSlots slots(8);
    for (size_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(slots.put(i, static_cast<uint32_t>(11 + i), [i](sim::ModuleServer& module) {
            if (i == 2)
                module.forceScore(60);  // its matcher scores low: verify fails
            if (i == 4)
                module.armFault({sim::FaultKind::Code, 0x06, 1, 0x18});  // StoreTemplate refused
            if (i == 5)
                module.setCaptureTime(300);  // slow enough to be pulled mid-run
        }));
    }
    std::string labels = slots.folder() + "/labels.txt";
    {
        std::ofstream file(labels);
        for (int k = 1; k <= 8; ++k)
            file << "slot-" << k << ": QV-000" << k << "\n";
        file << "slot-8: QV-0009\n";  // the unit that replaces QV-0008 mid-shift
    }
    StationSettings settings = SettingsFor(slots, slots.folder() + "/station.db");
    settings.labelsPath = labels;
    settings.labelsGiven = true;
    settings.labelSource = "file";
    settings.units = 9;
    Station station(settings);
    std::string error;
    ASSERT_TRUE(station.open(&error)) << error;

    // Slot 8's first unit is swapped once its record is written; slot 6's adapter is pulled as
    // soon as its check-up has taken the first image.
    std::thread swap;
    bool swapped = false;
    station.onRecorded([&](size_t row, const UnitRecord&) {
        if (row != 7 || swapped)
            return;
        swapped = true;
        slots.pull(7);
        swap = std::thread([&slots] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            slots.put(7, 30);
        });
    });
    std::atomic<bool> done{false};
    std::thread puller([&] {
        while (!done && slots.captures(5) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        slots.pull(5);
    });
    std::ostringstream out;
    EXPECT_EQ(station.run(out, false), 0) << out.str();
    done = true;
    puller.join();
    if (swap.joinable())
        swap.join();

    RecordStore store;
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store.openToRead(settings.database, &error)) << error;
    ASSERT_TRUE(store.readAll(&records, &error)) << error;
    ASSERT_EQ(records.size(), 9u) << out.str();
    std::map<std::string, const UnitRecord*> byLabel;
    for (const UnitRecord& record : records)
        byLabel[record.label] = &record;
    struct {
        const char* label;
        const char* slot;
        UnitOutcome outcome;
        const char* failedStep;  // "" for a pass; null: any (the pulled unit's)
    } expected[] = {
        {"QV-0001", "slot-1", UnitOutcome::Pass, ""},
        {"QV-0002", "slot-2", UnitOutcome::Pass, ""},
        {"QV-0003", "slot-3", UnitOutcome::Fail, "verify"},
        {"QV-0004", "slot-4", UnitOutcome::Pass, ""},
        {"QV-0005", "slot-5", UnitOutcome::Fail, "enroll"},
        {"QV-0006", "slot-6", UnitOutcome::Error, nullptr},
        {"QV-0007", "slot-7", UnitOutcome::Pass, ""},
        {"QV-0008", "slot-8", UnitOutcome::Pass, ""},
        {"QV-0009", "slot-8", UnitOutcome::Pass, ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.label);
        ASSERT_TRUE(byLabel.count(e.label)) << out.str();
        const UnitRecord& r = *byLabel[e.label];
        EXPECT_EQ(r.slot, e.slot);
        EXPECT_EQ(UnitOutcomeName(r.outcome), std::string(UnitOutcomeName(e.outcome))) << r.message;
        if (e.failedStep) {
            EXPECT_EQ(r.failedStep, e.failedStep) << r.message;
        }
        EXPECT_EQ(r.station, "line-1");
        EXPECT_EQ(r.operatorName, "Zhang Min");
        EXPECT_EQ(r.labelSource, "file");
        EXPECT_EQ(r.software.rfind("quorvel-cli ", 0), 0u);
        EXPECT_EQ(r.limitsVersion, "quorvel-default-1");
        EXPECT_EQ(r.limitsHash, DefaultCheckupLimits().sha256);
        EXPECT_EQ(r.id.size(), 32u);
        EXPECT_LE(r.started, r.ended);
        EXPECT_TRUE(r.supersedes.empty());
        if (e.outcome == UnitOutcome::Pass) {
            EXPECT_EQ(r.steps.size(), 11u);
            for (const StepRecord& step : r.steps)
                EXPECT_EQ(step.outcome, "pass") << step.name;
        }
    }
    // The pulled adapter: the station's failure, said as such.
    const UnitRecord& pulled = *byLabel["QV-0006"];
    EXPECT_NE(pulled.message.find("disappeared"), std::string::npos) << pulled.message;
    // The failing units' checks: the verify's score below its limit, the refused enroll.
    const UnitRecord& lowScore = *byLabel["QV-0003"];
    auto score = std::find_if(lowScore.steps.begin(), lowScore.steps.end(),
                              [](const StepRecord& s) { return s.name == "verify"; });
    ASSERT_NE(score, lowScore.steps.end());
    EXPECT_EQ(score->outcome, "fail");

    YieldReport yield = ComputeYield(records, {});
    EXPECT_EQ(yield.records, 9u);
    EXPECT_EQ(yield.errors, 1u);
    EXPECT_EQ(yield.firstPass.passed, 6u);  // eight units: the pulled one is no attempt
    EXPECT_EQ(yield.firstPass.total, 8u);
    EXPECT_EQ(yield.final.passed, 6u);
    ASSERT_EQ(yield.steps.size(), 2u);
    EXPECT_EQ(yield.steps[0].fail + yield.steps[1].fail, 2u);
    ASSERT_FALSE(yield.slots.empty());
    EXPECT_EQ(yield.slots.back().slot, "slot-8");  // two passes, the best slot
    EXPECT_EQ(yield.slots.back().pass, 2u);
}

}  // namespace
