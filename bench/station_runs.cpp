// A station of 8 units against one unit's check-up, and the record store's write per unit.
//
// The modules are simulated on pseudo-terminals, pacing their bytes at 57,600 baud and taking
// 400 ms per capture as a module does, so that a check-up lasts as long as on a real line. One
// unit's check-up is quorvel-cli checkup run as an operator runs it; the station is the station
// with eight slots, timed from its start until the eighth record is written. The ports run in
// parallel, so the station should take hardly longer than one check-up: the host's own work, on
// 2 cores, must not be what limits it.
//
// The write per unit is RecordStore::add (SQLite, WAL, synchronous FULL: on the disk when it
// returns) and RecordServer::write (PostgreSQL on this machine, with fsync) of a record with the
// eleven checks of a check-up.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>

#include "bench/measurements.h"
#include "bench/module_session.h"
#include "bench/samples.h"
#include "cli/records/record_server.h"
#include "cli/records/record_store.h"
#include "cli/station/station_run.h"
#include "cli/station/unit_process.h"
#include "sim/line/device_link.h"
#include "tests/support/scratch_postgres.h"

namespace bench {

namespace {

enum { STATION_UNITS = 8, STATION_RUNS = 3, WRITES = 200, BAUD = 57600, CAPTURE_MS = 400 };
const double STATION_GOAL = 1.10;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fixture of paced modules behind slot links in a folder.
struct PacedFixture {
    explicit PacedFixture(size_t count) {
        char pattern[] = "/tmp/quorvel-bench-station-XXXXXX";
        Require(mkdtemp(pattern) != nullptr, "no scratch folder");
        folder = pattern;
        for (size_t i = 0; i < count; ++i) {
            sim::ServerOptions options;
            options.paceBaud = BAUD;
            options.captureMs = CAPTURE_MS;
            modules.push_back(std::make_unique<sim::ModuleServer>(options));
            Require(modules.back()->ok(), "a paced module did not start");
            modules.back()->setAutoFinger(static_cast<uint32_t>(20 + i));
            std::string name = "slot-" + std::to_string(i + 1);
            slots.push_back({name, folder + "/" + name});
            links.push_back(std::make_unique<sim::DeviceLink>());
            std::string error;
            Require(links.back()->make(slots.back().port, modules.back()->devicePath(), &error),
                    "a slot link could not be made");
        }
    }
    ~PacedFixture() {
        links.clear();
        modules.clear();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::vector<StationSlot> slots;
    std::vector<std::unique_ptr<sim::ModuleServer>> modules;
    std::vector<std::unique_ptr<sim::DeviceLink>> links;
};

double OneCheckup() {
    PacedFixture fixture(1);
    UnitProcess process;
    process.arguments = {QUORVEL_CLI_PROGRAM, "--port", fixture.slots[0].port, "--quiet",
                         "checkup",           "--slot", "100",
                         "--report",          fixture.folder + "/report"};
    process.outputPath = fixture.folder + "/out.txt";
    std::string error;
    auto start = Clock::now();
    int code = RunUnitProcess(process, &error);
    double seconds = SecondsSince(start);
    Require(code == 0, "the check-up failed");
    return seconds;
}

double EightUnitStation() {
    PacedFixture fixture(STATION_UNITS);
    StationSettings settings;
    settings.station = "bench";
    settings.operatorName = "bench";
    settings.slots = fixture.slots;
    settings.database = fixture.folder + "/station.db";
    settings.limits = DefaultCheckupLimits();
    settings.scratchSlot = 100;
    settings.units = STATION_UNITS;
    settings.program = QUORVEL_CLI_PROGRAM;
    Station station(settings);
    std::string error;
    Require(station.open(&error), "the station's records could not be opened");
    std::ostringstream out;
    auto start = Clock::now();
    station.run(out, false);
    double seconds = SecondsSince(start);
    StationCounts counts = station.counts();
    Require(counts.pass == STATION_UNITS, "a unit of the station did not pass");
    return seconds;
}

UnitRecord CheckupRecord(int i) {
    UnitRecord record;
    record.id = NewRecordId();
    record.station = "bench";
    record.slot = "slot-" + std::to_string(i % 8 + 1);
    record.label = "B-" + std::to_string(i);
    record.labelSource = "generated";
    record.operatorName = "bench";
    record.software = "quorvel-cli";
    record.limitsVersion = "quorvel-default-1";
    record.limitsHash = DefaultCheckupLimits().sha256;
    record.started = record.ended = UtcMillisecondTimestamp();
    record.outcome = UnitOutcome::Pass;
    for (const CheckKind& kind : CheckKinds())
        record.steps.push_back({kind.name, 123.0, kind.unit, std::nullopt, 5000.0, "pass", ""});
    return record;
}

}  // namespace

void MeasureStationRuns(ResultTable& table) {
    Samples one;
    Samples eight;
    for (int run = 0; run < STATION_RUNS; ++run) {
        one.add(OneCheckup());
        eight.add(EightUnitStation());
    }
    double ratio = eight.median() / one.median();
    table.add({"11", Format("a station of %d units, from its start to the last record (%d runs)",
                            STATION_UNITS, STATION_RUNS),
               Format("%.2f s (slowest %.2f s); one check-up %.2f s (slowest %.2f s)",
                      eight.median(), eight.max(), one.median(), one.max()),
               Format("at most %.2f x one unit's check-up", STATION_GOAL),
               Format("%.3f x one check-up", ratio), ratio <= STATION_GOAL});
}

void MeasureRecordWrites(ResultTable& table) {
    char pattern[] = "/tmp/quorvel-bench-records-XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "no scratch folder");
    std::string folder = pattern;
    std::string error;
    {
        RecordStore store;
        Require(store.open(folder + "/station.db", &error), "the SQLite file did not open");
        Samples writes;
        for (int i = 0; i < WRITES; ++i) {
            UnitRecord record = CheckupRecord(i);
            auto start = Clock::now();
            Require(store.add(&record, true, &error), "a SQLite write failed");
            writes.add(SecondsSince(start) * 1000);
        }
        table.add({"11",
                   Format("SQLite: one unit's record with its 11 checks and its outbox entry "
                          "(%d writes, WAL, synchronous)",
                          WRITES),
                   Format("%.2f ms (slowest %.2f ms)", writes.median(), writes.max()), "none",
                   "-", std::nullopt});
    }
    {
        ScratchPostgres server(true);
        if (!server.ready()) {
            table.addMissing("10", "PostgreSQL: one unit's record", server.why());
        } else {
            RecordServer records(server.url());
            Samples writes;
            for (int i = 0; i < WRITES; ++i) {
                UnitRecord record = CheckupRecord(i);
                bool added = false;
                auto start = Clock::now();
                Require(records.write(record, &added, &error), "a PostgreSQL write failed");
                writes.add(SecondsSince(start) * 1000);
            }
            table.add({"11",
                       Format("PostgreSQL on this machine (loopback, fsync on): one unit's record "
                              "with its 11 checks (%d writes, one transaction each)",
                              WRITES),
                       Format("%.2f ms (slowest %.2f ms)", writes.median(), writes.max()), "none",
                       "-", std::nullopt});
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace bench
