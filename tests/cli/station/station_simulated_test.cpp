// quorvel-cli --simulate station: the whole station against simulated modules, as a newcomer
// runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "cli/records/record_store.h"
#include "cli/station/station_action.h"

namespace {

// Five simulated units give six records, because SIM-0005 fails first and passes on its retest.
TEST(StationSimulated, AStationOfSimulatedUnitsRecordsEveryUnitAndItsRetest) {
    char pattern[] = "/tmp/quorvel-station-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    StationSettings settings;
    settings.database = folder + "/station.db";
    settings.program = QUORVEL_CLI_PROGRAM;
    settings.units = 5;
    settings.scratchSlot = 100;
    settings.probeMs = 200;
    std::ostringstream out;
    StationOutcome outcome = RunStationAction(settings, true, out, false);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.message << "\n" << out.str();
    // The station's output is printed so it shows in the test log.
    std::cout << out.str() << outcome.message << "\n";

    RecordStore store;
    std::string error;
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store.openToRead(settings.database, &error)) << error;
    ASSERT_TRUE(store.readAll(&records, &error)) << error;
    std::map<std::string, std::vector<std::string>> outcomes;
    for (const UnitRecord& record : records)
        outcomes[record.label].push_back(UnitOutcomeName(record.outcome));
    EXPECT_EQ(records.size(), 6u);
    EXPECT_EQ(outcomes["SIM-0005"], (std::vector<std::string>{"FAIL", "PASS"}));
    // The folder is removed only when the test gets this far.
    std::filesystem::remove_all(folder);
}

}  // namespace
