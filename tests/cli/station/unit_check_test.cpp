// One unit's check-up as the station runs it: a process of its own that says each step as it
// starts, its report read into the record, and the unit's outcome judged from how it ended.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/result/exit_codes.h"
#include "cli/station/unit_check.h"
#include "cli/station/unit_process.h"
#include "tests/cli/station/module_slots.h"

namespace {

TEST(UnitCheck, AUnitsCheckupSaysEachStepAndFillsItsRecord) {
    ModuleSlots slots(1);
    ASSERT_TRUE(slots.put(0, 14));
    UnitCheck check;
    check.program = QUORVEL_CLI_PROGRAM;
    check.port = slots.slots()[0].port;
    check.baud = "57600";
    check.scratchSlot = 100;
    check.folder = slots.folder() + "/unit";
    std::filesystem::create_directories(check.folder);
    check.timeoutMs = 120000;
    std::vector<std::string> steps;
    check.onStep = [&](const std::string& step) { steps.push_back(step); };
    UnitRecord record;
    ASSERT_TRUE(CheckUnit(check, &record));
    EXPECT_EQ(UnitOutcomeName(record.outcome), std::string("PASS")) << record.message;
    EXPECT_EQ(steps, (std::vector<std::string>{"image", "enroll", "verify", "identify", "delete"}));
    ASSERT_EQ(record.steps.size(), 11u);
    EXPECT_EQ(record.steps[0].name, "handshake");
    EXPECT_EQ(record.steps[0].unit, "ms");
    EXPECT_EQ(record.steps[0].high, 5000.0);
    EXPECT_EQ(record.steps[8].name, "verify.score");
    EXPECT_GE(*record.steps[8].measurement, 80.0);
    EXPECT_EQ(record.limitsVersion, "quorvel-default-1");
    EXPECT_EQ(record.message.find("report in"), std::string::npos) << record.message;
}

TEST(UnitCheck, AStationsFailureIsAnErrorAndAModulesFailureAFail) {
    struct {
        int exitCode;
        bool answered;
        bool report;
        UnitOutcome outcome;
    } cases[] = {
        {CLI_EXIT_OK, true, true, UnitOutcome::Pass},
        {CLI_EXIT_OK, true, false, UnitOutcome::Error},  // no report: nothing to hold to limits
        {CLI_EXIT_REFUSED, true, true, UnitOutcome::Fail},
        {CLI_EXIT_NO_MATCH, true, true, UnitOutcome::Fail},
        {CLI_EXIT_OUT_OF_LIMITS, true, true, UnitOutcome::Fail},
        {CLI_EXIT_FINGER_TIMEOUT, true, true, UnitOutcome::Fail},
        {CLI_EXIT_NO_REPLY, true, true, UnitOutcome::Fail},     // it had answered, then fell silent
        {CLI_EXIT_NO_REPLY, false, false, UnitOutcome::Error},  // it never answered
        {CLI_EXIT_PORT_FAILURE, true, true, UnitOutcome::Error},  // the adapter pulled mid-run
        {CLI_EXIT_PORT_FAILURE, false, false, UnitOutcome::Error},
        {CLI_EXIT_HOST_FAILURE, true, false, UnitOutcome::Error},
        {CLI_EXIT_USAGE, true, false, UnitOutcome::Error},
        {UNIT_PROCESS_TIMED_OUT, false, false, UnitOutcome::Error},
        {134, true, false, UnitOutcome::Error},  // the check-up crashed
    };
    for (const auto& c : cases) {
        CheckupEnd end;
        end.exitCode = c.exitCode;
        end.moduleAnswered = c.answered;
        end.hasReport = c.report;
        EXPECT_EQ(UnitOutcomeName(JudgeUnit(end)), std::string(UnitOutcomeName(c.outcome)))
            << "exit " << c.exitCode << (c.answered ? ", answered" : ", never answered");
    }
}

}  // namespace
