// quorvel-cli list and backup of a library of 1,000 slots with 100 occupied, and the restore of
// those 100 templates into an empty library, the module pacing what it sends and what it hears at
// 57,600 baud, run as a user runs it (RunCli). list and backup run twice: against a module that
// tells its library (its system parameters and its index table, checked against a sample of
// loads), and against one that does not know those commands, whose end is searched for and whose
// every slot is loaded. The line's limit is counted from the commands the module received: each
// command frame with its acknowledgement, the four data frames of every template stream, and the
// tables' longer replies, one after the other, as each half of an exchange waits for the other.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/line_time.h"
#include "bench/measurements.h"
#include "bench/module_session.h"
#include "bench/samples.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/sha256.h"
#include "cli/run_cli.h"
#include "commands/command_set.h"
#include "commands/module_tables.h"
#include "sim/fingers/templates.h"

namespace bench {

namespace {

enum { RUNS = 3, LIBRARY_PAGES = 1000, OCCUPIED = 100, BAUD = 57600 };
// A run may take at most 10 % longer than the line needs for its frames.
const double LIMIT_TOLERANCE = 0.10;

// What one run of a library action put on the line.
struct LibraryRun {
    long lineBytes = 0;
    int loads = 0;
    int reads = 0;   // template streams from the module
    int tables = 0;  // ReadSystemParameters and ReadIndexTable exchanges
};

// The line's bytes for the commands the module received; a module without tables refuses
// ReadSystemParameters with a reply of its code alone.
LibraryRun LineOf(const std::vector<int>& commands, bool tables) {
    LibraryRun run;
    for (int code : commands) {
        if (code == CommandCode::LoadTemplate) {
            run.lineBytes += FrameBytes(4) + FrameBytes(1);
            ++run.loads;
        } else if (code == CommandCode::ReadFeatures) {
            run.lineBytes += TEMPLATE_TRANSFER_LINE_BYTES;
            ++run.reads;
        } else if (code == CommandCode::WriteFeatures) {
            run.lineBytes += TEMPLATE_TRANSFER_LINE_BYTES;
        } else if (code == CommandCode::StoreTemplate) {
            run.lineBytes += FrameBytes(4) + FrameBytes(1);
        } else if (code == CommandCode::VerifyPassword) {
            run.lineBytes += FrameBytes(5) + FrameBytes(1);
        } else if (code == CommandCode::ReadSystemParameters) {
            run.lineBytes += FrameBytes(1) + FrameBytes(tables ? 1 + SYSTEM_PARAMETERS_LENGTH : 1);
            ++run.tables;
        } else if (code == CommandCode::ReadIndexTable) {
            run.lineBytes += FrameBytes(2) + FrameBytes(1 + INDEX_TABLE_LENGTH);
            ++run.tables;
        } else {
            Require(false, "the library action sent a command it should not");
        }
    }
    return run;
}

// A row of item 8: the run's time against the line's time for its frames.
void AddRow(ResultTable& table, const std::string& what, const Samples& wall, long lineBytes) {
    double limit = LineSeconds(lineBytes, BAUD);
    table.add({"8", what, Format("%.2f s (slowest %.2f s)", wall.median(), wall.max()),
               Format("at most 10 %% over the limit %.2f s (%s B x 11 / %s)", limit,
                      Thousands(lineBytes).c_str(), Thousands(BAUD).c_str()),
               Format("%.4f x limit (slowest %.4f)", wall.median() / limit, wall.max() / limit),
               wall.median() <= limit * (1 + LIMIT_TOLERANCE)});
}

// The template the benchmark keeps at slot: one finger per slot.
sim::Bytes SlotTemplate(int slot) {
    return sim::EnrolledTemplate(static_cast<uint32_t>(slot));
}

// Runs `quorvel-cli --quiet ACTION [FOLDER]` as a user runs it, against a fresh module of
// LIBRARY_PAGES pages that sends and hears at BAUD, holding a template at every tenth slot when
// filled (so that the occupied ones are spread over the whole library); a module without tables
// refuses ReadSystemParameters as a command it does not know. Its wall time goes into wall.
LibraryRun TimeLibraryAction(const char* action, const char* folder, bool filled, bool tables,
                             Samples* wall) {
    ModuleSession session(BAUD, BAUD);
    sim::ModuleServer& module = session.module();
    Require(module.setLibrarySize(LIBRARY_PAGES), "the library size was refused");
    for (int slot = 0; filled && slot < LIBRARY_PAGES; slot += LIBRARY_PAGES / OCCUPIED)
        module.storePage(static_cast<size_t>(slot), SlotTemplate(slot));
    if (!tables)
        module.armFault({sim::FaultKind::Code, 0x0F, 1000000, 0x02});
    module.clearReceivedFrames();
    std::vector<const char*> argv = {"quorvel-cli", "--port", "3", "--quiet", action};
    if (folder)
        argv.push_back(folder);
    std::ostringstream out, err;
    Clock::time_point start = Clock::now();
    int code = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    wall->add(SecondsBetween(start, Clock::now()));
    // Without the tables a backup is never complete: its end was only searched for.
    Require(code == 0 || (!tables && code == 1 && std::string(action) == "backup"),
            (std::string("the ") + action + " failed").c_str());
    return LineOf(module.receivedCommands(), tables);
}

// One action, RUNS times, with a fresh folder each time for a backup.
LibraryRun TimeRuns(const char* action, bool tables, Samples* wall) {
    LibraryRun run;
    for (int round = 0; round < RUNS; ++round) {
        char folder[] = "/tmp/quorvel-bench-backup-XXXXXX";
        bool backup = std::string(action) == "backup";
        if (backup)
            Require(mkdtemp(folder) != nullptr, "no folder for the backup");
        std::string target = std::string(folder) + "/saved";
        run = TimeLibraryAction(action, backup ? target.c_str() : nullptr, true, tables, wall);
        std::error_code ignored;
        if (backup)
            std::filesystem::remove_all(folder, ignored);
        if (backup)
            Require(run.reads == 2 * OCCUPIED, "the backup did not read every template twice");
    }
    return run;
}

std::string How(const LibraryRun& run, bool tables) {
    return tables ? Format("its tables (%d frames) and %d loads", run.tables, run.loads)
                  : Format("no tables: its end searched for and every slot loaded, %d loads",
                           run.loads);
}

}  // namespace

void MeasureLibraryBackup(ResultTable& table) {
    struct Measured {
        Samples wall;
        LibraryRun run;
    } list[2], backup[2];
    for (bool tables : {true, false}) {
        list[tables].run = TimeRuns("list", tables, &list[tables].wall);
        backup[tables].run = TimeRuns("backup", tables, &backup[tables].wall);
    }
    for (bool tables : {false, true}) {
        AddRow(table,
               Format("quorvel-cli list, %d of %s slots occupied, paced at %s baud, a module that "
                      "tells %s, the login (median of %d)",
                      OCCUPIED, Thousands(LIBRARY_PAGES).c_str(), Thousands(BAUD).c_str(),
                      How(list[tables].run, tables).c_str(), RUNS),
               list[tables].wall, list[tables].run.lineBytes);
    }
    for (bool tables : {false, true}) {
        AddRow(table,
               Format("quorvel-cli backup, %d of %s slots occupied, paced at %s baud, a module "
                      "that tells %s, %d template streams, the login (median of %d)",
                      OCCUPIED, Thousands(LIBRARY_PAGES).c_str(), Thousands(BAUD).c_str(),
                      How(backup[tables].run, tables).c_str(), backup[tables].run.reads, RUNS),
               backup[tables].wall, backup[tables].run.lineBytes);
    }
    table.add({"8",
               "what the index table saves: the same list and backup with the module's tables "
               "against without them (medians)",
               Format("list %.2f s instead of %.2f s (%d loads instead of %d); backup %.2f s "
                      "instead of %.2f s (%d loads instead of %d)",
                      list[1].wall.median(), list[0].wall.median(), list[1].run.loads,
                      list[0].run.loads, backup[1].wall.median(), backup[0].wall.median(),
                      backup[1].run.loads, backup[0].run.loads),
               "list of 1,000 slots well under a second; none for the backup (shown for "
               "information)",
               Format("list %.0f %% of the time, backup %.0f %%",
                      100 * list[1].wall.median() / list[0].wall.median(),
                      100 * backup[1].wall.median() / backup[0].wall.median()),
               list[1].wall.median() < 1.0});
}

// The restore of a backup of those 100 templates into an empty library of 1,000 pages: the login,
// the system parameters and the loads that check the page past the end they tell and every
// target, a WriteFeatures stream and a StoreTemplate for each, and the load and ReadFeatures
// stream that compare it.
void MeasureLibraryRestore(ResultTable& table) {
    char folder[] = "/tmp/quorvel-bench-restore-XXXXXX";
    Require(mkdtemp(folder) != nullptr, "no folder for the backup");
    BackupManifest manifest;
    manifest.created = "2026-12-12T12:00:00Z";
    manifest.port = "bench";
    manifest.baudRate = BAUD;
    manifest.librarySize = LIBRARY_PAGES;
    manifest.last = LIBRARY_PAGES - 1;
    std::string error;
    for (int slot = 0; slot < LIBRARY_PAGES; slot += LIBRARY_PAGES / OCCUPIED) {
        sim::Bytes bytes = SlotTemplate(slot);
        Require(WriteBytesFile(InFolder(folder, SlotFileName(slot)), bytes.data(), bytes.size(),
                               &error),
                "a template file of the backup cannot be written");
        manifest.entries.push_back(
            {slot, SlotFileName(slot), Sha256Hex(bytes.data(), bytes.size())});
    }
    Require(ReplaceTextFile(InFolder(folder, MANIFEST_NAME), ManifestText(manifest), &error),
            "the manifest cannot be written");
    Samples wall;
    LibraryRun run{};
    for (int round = 0; round < RUNS; ++round) {
        run = TimeLibraryAction("restore", folder, false, true, &wall);
        Require(run.reads == OCCUPIED, "the restore did not compare every template");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    AddRow(table,
           Format("quorvel-cli restore of %d templates into an empty library of %s pages, "
                  "paced at %s baud: %d loads, %d streams each way, the login (median of %d)",
                  OCCUPIED, Thousands(LIBRARY_PAGES).c_str(), Thousands(BAUD).c_str(), run.loads,
                  run.reads, RUNS),
           wall, run.lineBytes);
}

}  // namespace bench
