/*
 * Fills in the station settings left empty, and with simulate starts a fixture that supplies the
 * slots, the number of checks and the labels. It then opens and runs the station and sums the
 * counts into one message with an exit code. The fixture is declared before the station, so it is
 * destroyed after it; stop() runs once the run ends, before the counts are read.
 */
#include "cli/station/station_action.h"

#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/station/simulated_fixture.h"
#include "cli/station/station_run.h"
#include "cli/station/unit_process.h"

StationOutcome RunStationAction(StationSettings settings, bool simulate,
                                const std::function<void(const std::string&)>& write, bool live) {
    StationOutcome outcome;
    if (settings.station.empty())
        settings.station = ComputerName();
    if (settings.operatorName.empty())
        settings.operatorName = LoginName();
    if (settings.program.empty())
        settings.program = OwnProgramPath();
    if (settings.limits.sha256.empty())
        settings.limits = DefaultCheckupLimits();
    if (settings.labelSource.empty())
        settings.labelSource = settings.labelsPath == "-" ? "scanned" : "file";

    SimulatedFixture fixture;
    if (simulate) {
        if (settings.units <= 0) {
            outcome.exitCode = CLI_EXIT_USAGE;
            outcome.message = "--simulate station needs --units N, the units to check";
            return outcome;
        }
        std::string error;
        if (!fixture.start(settings.units, &error)) {
            outcome.exitCode = CLI_EXIT_HOST_FAILURE;
            outcome.message = error;
            return outcome;
        }
        settings.slots = fixture.slots();
        // The count covers the retests: 10 units give 12 checks.
        settings.units = SimulatedCheckCount(settings.units);
        settings.labelsGiven = true;
        settings.labelSource = "simulated";
    }
    Station station(settings);
    std::string error;
    if (!station.open(&error) || (simulate && !fixture.attach(&station, &error))) {
        // An error beginning with -- is a usage error; any other is a host failure.
        outcome.exitCode = error.find("--") == 0 ? CLI_EXIT_USAGE : CLI_EXIT_HOST_FAILURE;
        outcome.message = error;
        return outcome;
    }
    outcome.exitCode = station.run(write, live);
    fixture.stop();
    StationCounts counts = station.counts();
    outcome.message = "station " + settings.station + ": " + std::to_string(counts.pass) +
                      " PASS, " + std::to_string(counts.fail) + " FAIL, " +
                      std::to_string(counts.error) + " ERROR; records in " + settings.database;
    if (counts.queued > 0)
        outcome.message += " (" + std::to_string(counts.queued) +
                           " not yet on the server: they go with the next run)";
    // A host-failure exit from the run is reported as records that could not be written.
    if (outcome.exitCode == CLI_EXIT_HOST_FAILURE)
        outcome.message += "; some records could not be written (see above)";
    return outcome;
}
