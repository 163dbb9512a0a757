/*
 * Turns the station's and the records' option texts into checked settings, stopping at the first
 * bad value with a message that says what to give instead. ReadStationSettings fills in the names
 * from the computer, picks either the simulated fixture or slots from the ports, requires a
 * scratch slot unless simulated, reads or defaults the limits, and names the SQLite file after the
 * station. ReadRecordsRequest checks the subcommand's words, its source, the time window, the
 * format and the output file, in that order. ReadCount and FileSafe are the helpers both share.
 */
#include "cli/station/station_request.h"

#include "cli/files/cli_files.h"
#include "cli/records/record_server.h"

namespace {

// The scratch slot of a simulated station: its modules start with an empty library.
constexpr int kSimulatedScratchSlot = 100;
// The units a simulated station checks when --units is not given.
constexpr int kSimulatedUnits = 8;

bool ReadCount(const std::string& name, const std::string& text, int least, int most, int* value,
               std::string* error) {
    // Only plain decimal digits, at most nine of them, so "+5", "-1", " 5" and "" are refused and
    // stol cannot overflow. Example: --slot 70000 against 0..65535 gives "--slot 70000 is not a
    // number 0..65535". On failure *value is left untouched.
    bool digits = !text.empty() && text.size() <= 9 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    long number = digits ? std::stol(text) : -1;
    if (!digits || number < least || number > most) {
        *error = name + " " + text + " is not a number " + std::to_string(least) + ".." +
                 std::to_string(most);
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

// A file name from a station's name: letters, digits, '-', '_' and '.' kept, the rest '_'.
std::string FileSafe(const std::string& name) {
    std::string safe;
    for (char c : name)
        safe +=
            (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    // An empty name gives "station", and "Bench #2" gives "Bench__2".
    return safe.empty() ? "station" : safe;
}

}  // namespace

bool ReadStationSettings(const StationOptionTexts& texts, StationSettings* settings,
                         std::string* error) {
    // Both names are filled in before any check, so they are set even when a later option fails.
    settings->station = texts.station.empty() ? ComputerName() : texts.station;
    settings->operatorName = texts.operatorName.empty() ? LoginName() : texts.operatorName;
    settings->baud = texts.baud;
    settings->password = texts.password;
    // The baud text is copied unchecked, except that auto is refused.
    if (texts.baud == "auto") {
        *error = "station takes --baud N, the rate of the fixture's modules, not auto";
        return false;
    }
    // A simulated fixture takes no --ports. It gets scratch slot 100 and 8 units here, and a
    // --slot or --units given below still overrides them.
    if (texts.simulate) {
        if (!texts.ports.empty()) {
            *error = "--simulate station makes its own slots; leave out --ports";
            return false;
        }
        settings->scratchSlot = kSimulatedScratchSlot;
        settings->units = kSimulatedUnits;
    } else if (!ExpandStationSlots(texts.ports, &settings->slots, error)) {
        return false;
    }
    // --slot is required for a real fixture and optional for a simulated one.
    if (!texts.slot.empty()) {
        if (!ReadCount("--slot", texts.slot, 0, 65535, &settings->scratchSlot, error))
            return false;
    } else if (!texts.simulate) {
        *error =
            "station needs --slot N, a scratch slot that is empty on every unit (see "
            "checkup)";
        return false;
    }
    // --units 0 is refused. 0 only arises from leaving the option out on a real fixture, and it
    // means run until stopped.
    if (!texts.units.empty() &&
        !ReadCount("--units", texts.units, 1, 1000000, &settings->units, error))
        return false;
    if (!texts.library.empty() &&
        !ReadCount("--library", texts.library, 1, 65536, &settings->librarySize, error))
        return false;
    if (!texts.limits.empty()) {
        if (!ReadLimitsFile(texts.limits, &settings->limits, error))
            return false;
        // limitsPath is recorded only once the file has been read, so an empty path always goes
        // with the default limits.
        settings->limitsPath = texts.limits;
    } else {
        settings->limits = DefaultCheckupLimits();
    }
    settings->labelsPath = texts.labels;
    settings->labelsGiven = !texts.labels.empty();
    // Without --records the file is named after the station: "Bench #2" gives
    // quorvel-station-Bench__2.db.
    settings->database = texts.records.empty()
                             ? "quorvel-station-" + FileSafe(settings->station) + ".db"
                             : texts.records;
    if (!texts.db.empty()) {
        // The URL is checked now, before anything is opened, and Station::open checks it again.
        if (!RecordServerUrlAccepted(texts.db, error))
            return false;
        settings->serverUrl = texts.db;
    }
    settings->reportsFolder = texts.reports;
    return true;
}

bool ReadRecordsRequest(const RecordsOptionTexts& texts, RecordsRequest* request,
                        std::string* error) {
    std::vector<std::string> words = texts.words;
    // No word at all means yield.
    request->what = words.empty() ? "yield" : words[0];
    if (request->what != "yield" && request->what != "export" && request->what != "summary" &&
        request->what != "import") {
        *error = "records " + request->what + ": give yield, export, summary or import";
        return false;
    }
    // import needs exactly two words, import and its file, and every other subcommand exactly one.
    // Example: "export x" fails with "records export takes no further word".
    size_t expected = request->what == "import" ? 2 : 1;
    if (words.size() > expected || (request->what == "import" && words.size() < 2)) {
        *error = request->what == "import"
                     ? "records import needs one file: records import FILE.db --db postgresql://..."
                     : "records " + request->what + " takes no further word";
        return false;
    }
    if (request->what == "import")
        request->importFile = words[1];
    if (texts.db.empty()) {
        *error =
            "records needs --db: a station's SQLite file, or postgresql://... for a line's "
            "server";
        return false;
    }
    request->source = texts.db;
    // Both bounds are optional. since is parsed with false and until with true, and a failure in
    // either gets the --since/--until prefix on its message.
    if ((!texts.since.empty() &&
         !ParseWindowBound(texts.since, false, &request->window.from, error)) ||
        (!texts.until.empty() &&
         !ParseWindowBound(texts.until, true, &request->window.to, error))) {
        *error = "--since/--until: " + *error;
        return false;
    }
    request->format = texts.format;
    request->outPath = texts.out;
    // export needs one of three formats and an output file, and summary needs the file only. yield
    // and import take --format and --out as given.
    if (request->what == "export" && request->format.empty()) {
        *error = "records export needs --format csv, jsonl or junit";
        return false;
    }
    if (request->what == "export" && request->format != "csv" && request->format != "jsonl" &&
        request->format != "junit") {
        *error = "--format " + request->format + " is not an export; give csv, jsonl or junit";
        return false;
    }
    if (request->what == "export" && request->outPath.empty()) {
        *error = "records export needs --out FILE";
        return false;
    }
    if (request->what == "summary" && request->outPath.empty()) {
        *error = "records summary needs --out FILE.html";
        return false;
    }
    // Any output file that is given is checked before anything runs, whatever the subcommand.
    if (!request->outPath.empty() && !CheckOutputFile(request->outPath, error))
        return false;
    return true;
}
