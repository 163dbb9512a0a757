// quorvel-cli backup of a library of 1,000 slots with 100 occupied, and the restore of those 100
// templates into an empty library, the module pacing its bytes at
// 57,600 baud, run as a user runs it (RunCli: the login, the search for the library's end, a load
// of every slot, the template of each occupied one, and the second reading that checks them).
// The line's limit is counted from the commands the module received: each command frame with its
// one-code acknowledgement, and the four data frames of every ReadFeatures. The host's own bytes
// go into the pseudo-terminal at once, so the limit is the line's time for every frame, one after
// the other, as a real half of each exchange waits for the other.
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
#include "sim/fingers/templates.h"

namespace bench {

namespace {

enum { BACKUP_RUNS = 3, LIBRARY_PAGES = 1000, OCCUPIED = 100, BAUD = 57600 };
// The backup may take at most 10 % longer than the line needs for its frames.
const double LIMIT_TOLERANCE = 0.10;

// The line's bytes for the commands the module received.
long LineBytesFor(const std::vector<int>& commands, int* loads, int* reads) {
    long bytes = 0;
    *loads = 0;
    *reads = 0;
    for (int code : commands) {
        if (code == CommandCode::LoadTemplate) {
            bytes += FrameBytes(4) + FrameBytes(1);
            ++*loads;
        } else if (code == CommandCode::ReadFeatures) {
            bytes += TEMPLATE_TRANSFER_LINE_BYTES;
            ++*reads;
        } else if (code == CommandCode::WriteFeatures) {
            bytes += TEMPLATE_TRANSFER_LINE_BYTES;
        } else if (code == CommandCode::StoreTemplate) {
            bytes += FrameBytes(4) + FrameBytes(1);
        } else if (code == CommandCode::VerifyPassword) {
            bytes += FrameBytes(5) + FrameBytes(1);
        } else {
            Require(false, "the library action sent a command it should not");
        }
    }
    return bytes;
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
    return sim::MergedTemplate(sim::FingerTemplate(static_cast<uint32_t>(slot), 1));
}

// What one run of a library action put on the line.
struct LibraryRun {
    long lineBytes;
    int loads;
    int reads;
};

// Runs `quorvel-cli --quiet ACTION FOLDER` as a user runs it, against a fresh module of
// LIBRARY_PAGES pages that sends at BAUD, holding a template at every tenth slot when filled (so
// that the occupied ones are spread over the whole library). Its wall time goes into wall.
LibraryRun TimeLibraryAction(const char* action, const char* folder, bool filled, Samples* wall) {
    ModuleSession session(BAUD, BAUD);
    sim::ModuleServer& module = session.module();
    Require(module.setLibrarySize(LIBRARY_PAGES), "the library size was refused");
    for (int slot = 0; filled && slot < LIBRARY_PAGES; slot += LIBRARY_PAGES / OCCUPIED)
        module.storePage(static_cast<size_t>(slot), SlotTemplate(slot));
    module.clearReceivedFrames();
    const char* argv[] = {"quorvel-cli", "--port", "3", "--quiet", action, folder};
    std::ostringstream out, err;
    Clock::time_point start = Clock::now();
    int code = RunCli(6, argv, out, err);
    wall->add(SecondsBetween(start, Clock::now()));
    Require(code == 0, (std::string("the ") + action + " failed").c_str());
    LibraryRun run{};
    run.lineBytes = LineBytesFor(module.receivedCommands(), &run.loads, &run.reads);
    return run;
}

}  // namespace

void MeasureLibraryBackup(ResultTable& table) {
    Samples wall;
    LibraryRun run{};
    for (int round = 0; round < BACKUP_RUNS; ++round) {
        char folder[] = "/tmp/quorvel-bench-backup-XXXXXX";
        Require(mkdtemp(folder) != nullptr, "no folder for the backup");
        run = TimeLibraryAction("backup", folder, true, &wall);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        Require(run.reads == 2 * OCCUPIED, "the backup did not read every template twice");
    }
    AddRow(table,
           Format("quorvel-cli backup, %d of %s slots occupied, paced at %s baud: %d loads, "
                  "%d template streams, the login (median of %d)",
                  OCCUPIED, Thousands(LIBRARY_PAGES).c_str(), Thousands(BAUD).c_str(), run.loads,
                  run.reads, BACKUP_RUNS),
           wall, run.lineBytes);
}

// The restore of a backup of those 100 templates into an empty library of 1,000 pages: the login,
// the loads that learn the end's code and check every target, a WriteFeatures stream and a
// StoreTemplate for each, and the load and ReadFeatures stream that compare it.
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
    for (int round = 0; round < BACKUP_RUNS; ++round) {
        run = TimeLibraryAction("restore", folder, false, &wall);
        Require(run.reads == OCCUPIED, "the restore did not compare every template");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    AddRow(table,
           Format("quorvel-cli restore of %d templates into an empty library of %s pages, "
                  "paced at %s baud: %d loads, %d streams each way, the login (median of %d)",
                  OCCUPIED, Thousands(LIBRARY_PAGES).c_str(), Thousands(BAUD).c_str(), run.loads,
                  run.reads, BACKUP_RUNS),
           wall, run.lineBytes);
}

}  // namespace bench
