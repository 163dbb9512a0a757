/*
 * One slot's loop until stopping is set: probe the port with a handshake child process until a
 * unit answers, claim one of the station's units, take or make a label, and run the check-up in a
 * folder named by the record id. Then the record is written and the port is probed again until the
 * unit no longer answers. Pause sleeps in 50 ms steps so every wait ends soon after a stop. The
 * unit's files go under the reports folder or are deleted once its record is written.
 */
#include "cli/station/slot_worker.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/files/cli_files.h"
#include "cli/ports/port_choice.h"
#include "cli/output/program_version.h"
#include "cli/station/unit_check.h"
#include "cli/station/unit_process.h"

namespace {

// A probe is a login: three candidate passwords of a second each at most.
constexpr int kProbeTimeoutMs = 10000;

// Sleeps, but wakes for a stop.
void Pause(int milliseconds, const std::atomic<bool>* stopping) {
    // A stop is seen within about 50 ms; a pause of 120 ms sleeps three steps, 150 ms.
    for (int waited = 0; waited < milliseconds && !*stopping; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The unit's files: kept under the reports folder by record id, or dropped.
void KeepOrDrop(const StationSettings& settings, const std::string& folder, const std::string& id) {
    // One error_code serves every call; a rename that fails leaves it set, so the folder is
    // removed instead.
    std::error_code ignored;
    if (!settings.reportsFolder.empty()) {
        std::filesystem::create_directories(settings.reportsFolder, ignored);
        std::filesystem::rename(folder, InFolder(settings.reportsFolder, id), ignored);
        if (!ignored)
            return;
    }
    std::filesystem::remove_all(folder, ignored);
}

// Waits for a label for the unit at this slot; none when the station stops first.
std::optional<std::string> TakeLabel(const SlotWorkerContext& c) {
    const StationSettings& settings = *c.settings;
    const std::string& slot = settings.slots[c.row].name;
    // Without labels given, a label is made at once from the slot's name and the time.
    if (!settings.labelsGiven)
        return GeneratedLabel(slot, UtcMillisecondTimestamp());
    c.board->step(c.row, "", "label?");
    // Waits 200 ms at a time so that stopping is checked between waits.
    while (!*c.stopping) {
        if (std::optional<std::string> label = c.labels->wait(slot, 200))
            return label;
    }
    return std::nullopt;
}

}  // namespace

bool UnitAnswers(const StationSettings& settings, const std::string& port,
                 const std::string& outputPath, const std::atomic<bool>* stopping,
                 std::string* failure) {
    // Cleared first, so an empty failure means the probe ran or was not needed.
    failure->clear();
    // A pulled adapter's device path is gone: no process needed to see that. A COM name is asked
    // by the probe itself (wine, for one, does not list the COM names it maps).
    PortChoice choice;
    std::string error;
    // A port text that does not parse means no unit; a choice with a path counts only while its
    // device is present, and one without a path goes to the probe.
    if (!ParsePortText(port, &choice, &error) ||
        (!choice.path.empty() && !PortDevicePresent(choice)))
        return false;
    UnitProcess probe;
    probe.arguments = {settings.program, "--port", port,      "--baud",
                       settings.baud,    "--json", "--quiet", "handshake"};
    if (!settings.password.empty())
        probe.arguments.insert(probe.arguments.begin() + 5, {"--password", settings.password});
    probe.outputPath = outputPath;
    probe.timeoutMs = kProbeTimeoutMs;
    probe.stop = stopping;
    // Only -1 fills failure; any other nonzero code means no unit answered.
    int code = RunUnitProcess(probe, &error);
    if (code == -1)
        *failure = error;
    return code == 0;
}

void RunSlotWorker(const SlotWorkerContext& c) {
    const StationSettings& settings = *c.settings;
    const StationSlot& slot = settings.slots[c.row];
    // One output file per row, reused by every probe of this slot.
    std::string probeOutput = InFolder(c.workFolder, "probe-" + std::to_string(c.row) + ".json");
    std::string failure;
    std::string said;
    while (!*c.stopping) {
        c.board->step(c.row, "", "waiting");
        if (!UnitAnswers(settings, slot.port, probeOutput, c.stopping, &failure)) {
            // A probe that cannot even run is said once, not every second.
            if (!failure.empty() && failure != said)
                c.board->say(slot.name + ": the slot cannot be asked for a unit: " + failure);
            // said holds the failure last shown; a probe that runs without a unit clears it, so a
            // failure that comes back later is shown again.
            said = failure;
            Pause(settings.probeMs, c.stopping);
            continue;
        }
        // Claimed before the label is asked for, so no label is waited for once every unit is
        // taken.
        if (!c.claimUnit()) {
            // Every unit asked for is taken: this slot is done.
            c.board->step(c.row, "", "done");
            return;
        }
        std::optional<std::string> label = TakeLabel(c);
        // No label: the station stopped while this slot waited for one, and the worker ends
        // without a record.
        if (!label)
            return;
        UnitRecord record;
        record.id = NewRecordId();
        record.station = settings.station;
        record.slot = slot.name;
        record.label = *label;
        record.labelSource = settings.labelsGiven ? settings.labelSource : "generated";
        record.operatorName = settings.operatorName;
        record.software = std::string("quorvel-cli ") + QUORVEL_CLI_VERSION;
        record.limitsVersion = settings.limits.version;
        record.limitsHash = settings.limits.sha256;
        record.started = UtcMillisecondTimestamp();
        c.board->say(slot.name + ": unit " + record.label + " answers; checking it");

        UnitCheck check;
        check.program = settings.program;
        check.port = slot.port;
        check.baud = settings.baud;
        check.password = settings.password;
        check.scratchSlot = settings.scratchSlot;
        check.librarySize = settings.librarySize;
        check.limitsPath = settings.limitsPath;
        // Each unit's files go in a folder named by its record id inside the work folder;
        // KeepOrDrop later moves it or removes it.
        check.folder = InFolder(c.workFolder, record.id);
        check.timeoutMs = settings.unitTimeoutMs;
        check.stop = c.stopping;
        // The lambda holds references to record and c, valid while CheckUnit runs; the board shows
        // each step with the label.
        check.onStep = [&](const std::string& step) { c.board->step(c.row, record.label, step); };
        std::error_code made;
        std::filesystem::create_directories(check.folder, made);
        auto start = std::chrono::steady_clock::now();
        c.board->step(c.row, record.label, "handshake");
        // false means the check was cut off by a stop; the folder is removed and no record is
        // written.
        bool ended = CheckUnit(check, &record);
        record.ended = UtcMillisecondTimestamp();
        if (!ended) {
            std::error_code ignored;
            std::filesystem::remove_all(check.folder, ignored);
            c.board->say(slot.name + ": unit " + record.label +
                         " was being checked when the station stopped; it has no record");
            return;
        }
        std::string error;
        // Passes whether there is an outbox; only a written record nudges it.
        bool written = c.store->add(&record, c.outbox != nullptr, &error);
        if (written && c.outbox)
            c.outbox->nudge();
        // The files are kept or dropped whether or not the record was written.
        KeepOrDrop(settings, check.folder, record.id);
        // Measured from just before the handshake step to after the record and the files, so
        // storing counts in the time.
        double seconds = SecondsSince(start);
        std::string outcome = UnitOutcomeName(record.outcome);
        std::string line = slot.name + ": unit " + record.label + " " + outcome;
        if (record.outcome != UnitOutcome::Pass)
            line += " at " + record.failedStep + ": " + record.message;
        if (!record.supersedes.empty())
            line += " (a retest)";
        if (!written)
            line += "; THE RECORD WAS NOT WRITTEN: " + error;
        c.board->outcome(c.row, outcome, seconds, line);
        c.recorded(record, written, error);

        // The unit stays until it is taken out; a unit that still answers is that one.
        c.board->step(c.row, record.label, "take out");
        // The loop ends as soon as UnitAnswers returns false, for whatever reason, and the slot
        // goes back to waiting for the next unit.
        while (!*c.stopping && UnitAnswers(settings, slot.port, probeOutput, c.stopping, &failure))
            Pause(settings.probeMs, c.stopping);
        // After a stop nothing is said, and the outer loop ends too.
        if (!*c.stopping)
            c.board->say(slot.name + ": unit " + record.label + " taken out");
    }
}
