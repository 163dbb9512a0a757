// Yields counted from records made by hand, against figures worked out by hand.
#include <gtest/gtest.h>

#include "cli/records/record_yield.h"
#include "tests/cli/records/sample_records.h"

namespace {

UnitRecord At(const std::string& label, UnitOutcome outcome, const std::string& started,
              const std::string& slot, const std::string& failed = "") {
    UnitRecord record = SampleRecord(label, outcome, started, slot);
    record.failedStep = failed;
    return record;
}

// Two days of a shift. U1 failed on day 1 and passed its retest on day 2; U3's first record is
// the station's ERROR, no attempt of the unit; U4 failed twice; U5 was only seen on day 1.
std::vector<UnitRecord> Shift() {
    return {
        At("U1", UnitOutcome::Fail, "2026-12-12T16:00:00.000Z", "slot-1", "verify.score"),
        At("U5", UnitOutcome::Pass, "2026-12-12T16:05:00.000Z", "slot-2"),
        At("U2", UnitOutcome::Pass, "2026-12-13T08:00:00.000Z", "slot-1"),
        At("U3", UnitOutcome::Error, "2026-12-13T08:00:01.000Z", "slot-3", "handshake"),
        At("U4", UnitOutcome::Fail, "2026-12-13T08:00:02.000Z", "slot-3", "image.coverage"),
        At("U1", UnitOutcome::Pass, "2026-12-13T08:01:00.000Z", "slot-2"),
        At("U3", UnitOutcome::Pass, "2026-12-13T08:02:00.000Z", "slot-1"),
        At("U4", UnitOutcome::Fail, "2026-12-13T08:03:00.000Z", "slot-1", "image.coverage"),
    };
}

std::string Figures(const Ratio& ratio) {
    return std::to_string(ratio.passed) + "/" + std::to_string(ratio.total);
}

TEST(RecordYield, AUnitsFirstAttemptCountsEvenWhenItFallsBeforeTheWindow) {
    YieldReport day2 = ComputeYield(Shift(), {"2026-12-13", "2026-12-13T99"});
    EXPECT_EQ(day2.records, 6u);
    EXPECT_EQ(day2.errors, 1u);
    // U1 failed yesterday: today's pass is a retest, not a first pass. Counting by the first
    // record in the window would give 3/4.
    EXPECT_EQ(Figures(day2.firstPass), "2/4");
    EXPECT_EQ(Figures(day2.retest), "1/2");  // U1 passed its retest, U4 did not
    EXPECT_EQ(Figures(day2.final), "3/4");

    YieldReport all = ComputeYield(Shift(), {});
    EXPECT_EQ(Figures(all.firstPass), "3/5");
    ASSERT_EQ(all.days.size(), 2u);
    EXPECT_EQ(all.days[0].day, "2026-12-12");
    EXPECT_EQ(Figures(all.days[0].firstPass), "1/2");
    EXPECT_EQ(all.days[1].day, "2026-12-13");
    EXPECT_EQ(Figures(all.days[1].firstPass), "2/4");
    EXPECT_EQ(all.days[1].errors, 1u);
}

TEST(RecordYield, SlotsAndFailedChecksComeWorstFirstWithTheStationsErrorsCountedAtTheirSlot) {
    YieldReport day2 = ComputeYield(Shift(), {"2026-12-13", ""});
    ASSERT_EQ(day2.slots.size(), 3u);
    EXPECT_EQ(day2.slots[0].slot, "slot-3");
    EXPECT_EQ(day2.slots[0].fail, 1u);
    EXPECT_EQ(day2.slots[0].error, 1u);
    EXPECT_EQ(day2.slots[1].slot, "slot-1");
    EXPECT_EQ(day2.slots[1].pass, 2u);
    EXPECT_EQ(day2.slots[1].fail, 1u);
    EXPECT_EQ(day2.slots[2].slot, "slot-2");
    ASSERT_EQ(day2.steps.size(), 1u);  // yesterday's verify.score is outside the window
    EXPECT_EQ(day2.steps[0].step, "image.coverage");
    EXPECT_EQ(day2.steps[0].fail, 2u);
}

TEST(RecordYield, WindowBoundsAreUtcDaysOrTimes) {
    struct {
        const char* text;
        bool end;
        const char* bound;  // null: refused
    } cases[] = {
        {"2026-12-13", false, "2026-12-13"},
        {"2026-12-13", true, "2026-12-13T99"},
        {"2026-12-13T08:00:01Z", false, "2026-12-13T08:00:01"},
        {"2026-12-13T08:00:01", false, nullptr},
        {"13.12.2026", false, nullptr},
        {"", true, nullptr},
    };
    for (const auto& c : cases) {
        std::string bound;
        std::string error;
        bool read = ParseWindowBound(c.text, c.end, &bound, &error);
        EXPECT_EQ(read, c.bound != nullptr) << c.text;
        if (c.bound)
            EXPECT_EQ(bound, c.bound);
        else
            EXPECT_NE(error.find("is not a UTC day"), std::string::npos) << error;
    }
    // A time bound: the record at 08:00:01.000 is in [08:00:01, ...) and not in [..., 08:00:01).
    YieldReport from = ComputeYield(Shift(), {"2026-12-13T08:00:01", ""});
    EXPECT_EQ(from.records, 5u);
    YieldReport to = ComputeYield(Shift(), {"2026-12-13", "2026-12-13T08:00:01"});
    EXPECT_EQ(to.records, 1u);
}

}  // namespace
