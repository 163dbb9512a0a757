/*
 * Checks the parsed command line and turns its texts into a CliRequest, with a message naming the
 * problem and the fix whenever a value is refused. ReadCliRequest is the entry point: it copies
 * the run-wide flags, reads --pcap and --codes, asks NeedsOf what the action needs, then reads the
 * connection that fits before calling the action's own reader from the table. The Read...Values
 * functions are those readers; each fills its own request fields and stops at the first refusal,
 * leaving the message in error. The Parse functions read single values.
 */
#include "cli/cli_request.h"

#include <cstdlib>

#include "cli/output/cli_output.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_folder.h"
#include "cli/run_paths.h"
#include "cli/simulated_module.h"
#include "cli/station/station_request.h"

namespace {

// Upper bounds of the numeric options, checked once the text is known to hold only the digits 0-9.
enum { HIGHEST_BAUD_RATE = 4000000, HIGHEST_FINGER = 65535, HIGHEST_SCORE = 65535 };

bool IsDigits(const std::string& text) {
    // Empty text and any sign or space fail, so a minus never reaches strtol.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A decimal number of at most 9 digits, so that it fits an int; longer ones read as huge.
long ReadDecimal(const std::string& text) {
    // Every limit used here is far below 1000000000, so a text of ten or more digits is refused by
    // the range checks instead of overflowing a long or an int.
    return text.size() > 9 ? 1000000000L : std::strtol(text.c_str(), nullptr, 10);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ReadFinger(const std::string& text, int* finger, std::string* error) {
    // Zero is allowed and means that no finger is ever placed.
    if (!IsDigits(text) || ReadDecimal(text) > HIGHEST_FINGER) {
        *error = "finger '" + text + "' is not a number 0..65535 (0: no finger ever comes)";
        return false;
    }
    *finger = static_cast<int>(ReadDecimal(text));
    return true;
}

bool ReadThreshold(const std::string& text, int* threshold, std::string* error) {
    if (!IsDigits(text) || ReadDecimal(text) > HIGHEST_SCORE) {
        *error = "threshold '" + text + "' is not a score 0..65535";
        return false;
    }
    *threshold = static_cast<int>(ReadDecimal(text));
    return true;
}

// --codes FILE: the names of the module's confirmation codes.
bool ReadCodeFile(const std::string& path, std::vector<CodeName>* names, std::string* error) {
    // A code file above 64 KiB is refused by ReadWholeFile before any parsing.
    enum { LARGEST_CODE_FILE = 64 * 1024 };
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, LARGEST_CODE_FILE, &bytes, error)) {
        *error = "--codes: " + *error;
        return false;
    }
    std::string reason;
    // ReadCodeNames gets the file's bytes as text; its reason is wrapped with the path and the
    // expected line form.
    if (!ReadCodeNames(std::string(bytes.begin(), bytes.end()), names, &reason)) {
        *error = "--codes: " + path + ", " + reason + "; a line holds a code and its name";
        return false;
    }
    return true;
}

// Seconds with up to three decimals, 0..60, as milliseconds.
bool ReadCaptureTime(const std::string& text, int* captureMs, std::string* error) {
    size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Each part must be digits only and the fraction at most three long: .5, 5. and 1.2345 are all
    // refused.
    bool digits = IsDigits(whole) && (point == std::string::npos || IsDigits(fraction)) &&
                  fraction.size() <= 3;
    // The fraction is padded to three digits to read as milliseconds: 0.4 gives 0 * 1000 + 400 =
    // 400, and 2.05 gives 2050. An ms of -1 marks text already refused.
    long ms =
        digits ? ReadDecimal(whole) * 1000 + ReadDecimal((fraction + "000").substr(0, 3)) : -1;
    // 60 seconds is the top: 60.000 passes as 60000, and 60.001 is refused.
    if (!digits || ms > 60000) {
        *error = "--capture-time '" + text + "' is not a number of seconds 0..60 (0.4, 0)";
        return false;
    }
    *captureMs = static_cast<int>(ms);
    return true;
}

bool ReadConnection(const CliOptions& options, CliRequest* request, std::string* error) {
    SessionSettings* settings = &request->session;
    // Conflicts between options are checked before any value is parsed, so the message names the
    // combination rather than a value.
    if (options.simulate && !options.port.empty()) {
        *error = "give either --port or --simulate, not both";
        return false;
    }
    if (!options.simulate && options.port.empty()) {
        *error = "no port: give --port N or --port PATH (or --simulate for the simulated module)";
        return false;
    }
    if (!options.simulate && !options.finger.empty()) {
        *error = "--finger chooses the simulated module's finger; it needs --simulate";
        return false;
    }
    if (!options.simulate && !options.captureTime.empty()) {
        *error = "--capture-time sets the simulated module's capture time; it needs --simulate";
        return false;
    }
    if (!options.captureTime.empty() &&
        !ReadCaptureTime(options.captureTime, &request->captureMs, error))
        return false;
    // SimulationAvailable leaves its message in error when the simulated module cannot run.
    if (options.simulate && !SimulationAvailable(error))
        return false;
    if (!options.port.empty() && !ParsePortText(options.port, &settings->port, error))
        return false;
    if (!options.finger.empty() && !ReadFinger(options.finger, &request->finger, error))
        return false;
    // auto skips ParseBaudRate and leaves the rate to be found when the run starts.
    request->autoBaud = options.baud == "auto";
    if (!request->autoBaud && !ParseBaudRate(options.baud, &settings->baudRate, error))
        return false;
    // Without --password, passwordGiven stays false and the password bytes are not touched.
    settings->passwordGiven = !options.password.empty();
    return !settings->passwordGiven || ParsePassword(options.password, settings->password, error);
}

// An output file named on the command line: given, not empty, and writable now.
bool ReadOutputPath(const char* option, bool given, const std::string& path, std::string* target,
                    std::string* error) {
    // An option that was not given succeeds and leaves target as it was.
    if (!given)
        return true;
    if (path.empty()) {
        *error = std::string(option) + " is empty; give it a file name";
        return false;
    }
    // A trailing separator is refused before CheckOutputFile sees the path.
    if (EndsWithSeparator(path)) {
        *error = std::string(option) + " " + path +
                 " ends with a separator, so it names a folder; give the file's name";
        return false;
    }
    *target = path;
    return CheckOutputFile(path, error);
}

// The one folder that backup and restore take.
bool ReadFolder(const CliOptions& options, CliRequest* request, std::string* error) {
    // Exactly one non-empty argument. The message differs between none and too many, as in backup
    // needs a folder: quorvel-cli backup DIR.
    if (options.arguments.size() != 1 || options.arguments[0].empty()) {
        *error = options.action +
                 (options.arguments.empty() ? " needs a folder: quorvel-cli "
                                            : " takes one folder: quorvel-cli ") +
                 options.action + " DIR";
        return false;
    }
    request->folder = options.arguments[0];
    // backup and restore also take --slots, read here as well.
    return ReadListValues(options, request, error);
}

// The backup, every file checked, keeping the slots within --slots.
bool ReadRestoreFolder(CliRequest* request, std::string* error) {
    // request->slots must already hold the --slots range, which ReadFolder read before this.
    return ReadBackupToRestore(request->folder, request->slots, &request->restoreManifest,
                               &request->restoreTemplates, error);
}

bool ReadSlotOption(const CliOptions& options, CliRequest* request, std::string* error) {
    if (!options.Given("--slot")) {
        *error = options.action + " needs --slot N, a slot 0..65535";
        return false;
    }
    return ParseSlot(options.Value("--slot"), &request->slot, error);
}

bool ConfirmErase(const CliOptions& options, std::string* error, bool* cancelled) {
    // --yes skips the question.
    if (options.Given("--yes"))
        return true;
    // The answer has three cases here: above 0 goes ahead, 0 is a refusal at the prompt, and below
    // 0 means there was no terminal to ask on. cancelled is true only for the refusal, which tells
    // a cancelled erase from one that could not ask.
    int answer = AskConfirmation("Erase every template in the module's library? [y/N] ");
    if (answer > 0)
        return true;
    *error = answer < 0 ? "erase empties the module's whole library; add --yes to go ahead "
                          "(standard input is not a terminal to ask on)"
                        : "erase cancelled; nothing was sent";
    *cancelled = answer == 0;
    return false;
}

// --library N: the pages identify and checkup search.
bool ReadLibrarySize(const CliOptions& options, CliRequest* request, std::string* error) {
    std::string pages = options.Value("--library");
    if (pages.empty())
        return true;
    // One page per slot, so the top is HIGHEST_SLOT + 1; zero and any sign are refused.
    if (!IsDigits(pages) || ReadDecimal(pages) < 1 || ReadDecimal(pages) > HIGHEST_SLOT + 1) {
        *error = "--library " + pages + " is not a number of pages 1..65536";
        return false;
    }
    request->librarySize = static_cast<int>(ReadDecimal(pages));
    return true;
}

// --threshold N, 80 when it is not given.
bool ReadThresholdOption(const CliOptions& options, CliRequest* request, std::string* error) {
    // The default of 80 goes through the same check as a given value.
    return ReadThreshold(options.Value("--threshold", "80"), &request->threshold, error);
}

}  // namespace

bool ReadSlotValues(const CliOptions& options, CliRequest* request, std::string* error) {
    return ReadSlotOption(options, request, error);
}

bool ReadVerifyValues(const CliOptions& options, CliRequest* request, std::string* error) {
    // --slot is read first, so a missing slot is reported before a bad threshold.
    return ReadSlotOption(options, request, error) && ReadThresholdOption(options, request, error);
}

bool ReadIdentifyValues(const CliOptions& options, CliRequest* request, std::string* error) {
    return ReadLibrarySize(options, request, error);
}

bool ReadEraseValues(const CliOptions& options, CliRequest* request, std::string* error) {
    return ConfirmErase(options, error, &request->cancelled);
}

bool ReadSetBaudValues(const CliOptions& options, CliRequest* request, std::string* error) {
    std::string rate = options.Value("rate");
    // Only the two rates that have a baud code are accepted, compared as exact text.
    if (rate == "57600") {
        request->baudCode = BAUD_CODE_57600;
    } else if (rate == "115200") {
        request->baudCode = BAUD_CODE_115200;
    } else {
        *error = rate.empty() ? "set-baud needs the new rate: 57600 or 115200"
                              : "set-baud takes 57600 or 115200, not '" + rate + "'";
        return false;
    }
    return true;
}

bool ReadOutValues(const CliOptions& options, CliRequest* request, std::string* error) {
    if (!options.Given("--out")) {
        *error = options.action + " needs --out FILE, the template file to write";
        return false;
    }
    // --out is known to be given here, hence true.
    return ReadOutputPath("--out", true, options.Value("--out"), &request->outPath, error);
}

bool ReadCompareValues(const CliOptions& options, CliRequest* request, std::string* error) {
    const std::vector<std::string>& files = options.arguments;
    if (files.size() != 2) {
        *error = "compare takes two template files, not " + std::to_string(files.size()) +
                 ": quorvel-cli compare A.tpl B.tpl";
        return false;
    }
    request->files = files;
    // The threshold is checked before either file is read, and the first file before the second,
    // so the message names the first problem.
    return ReadThresholdOption(options, request, error) &&
           ReadTemplateFile(files[0], &request->first, error) &&
           ReadTemplateFile(files[1], &request->second, error);
}

bool ReadImageValues(const CliOptions& options, CliRequest* request, std::string* error) {
    bool png = options.Given("--out");
    bool raw = options.Given("--raw");
    // Either output or both; each one given is checked on its own.
    if (!png && !raw) {
        *error = "image needs --out FILE.png, --raw FILE or both";
        return false;
    }
    return ReadOutputPath("--out", png, options.Value("--out"), &request->outPath, error) &&
           ReadOutputPath("--raw", raw, options.Value("--raw"), &request->rawPath, error);
}

bool ReadListValues(const CliOptions& options, CliRequest* request, std::string* error) {
    std::string slots = options.Value("--slots");
    // Without --slots, request->slots keeps its default.
    return slots.empty() || ParseSlotRange(slots, &request->slots, error);
}

bool ReadBackupValues(const CliOptions& options, CliRequest* request, std::string* error) {
    // force and resume are set first because CheckBackupFolder decides with them.
    request->force = options.Given("--force");
    request->resume = options.Given("--resume");
    return ReadFolder(options, request, error) &&
           CheckBackupFolder(request->folder, request->force, request->resume, error);
}

bool ReadRestoreValues(const CliOptions& options, CliRequest* request, std::string* error) {
    request->force = options.Given("--force");
    // --force is only recorded here; the backup is read and checked whatever its value.
    return ReadFolder(options, request, error) && ReadRestoreFolder(request, error);
}

bool ReadCheckupValues(const CliOptions& options, CliRequest* request, std::string* error) {
    std::string report = options.Value("--report");
    if (report.empty()) {
        *error = "checkup needs --report DIR, the folder for report.json and report.html";
        return false;
    }
    request->folder = report;
    // --limits is optional; when given, its file must read before the slot is checked.
    if (options.Given("--limits") &&
        !ReadLimitsFile(options.Value("--limits"), &request->limits, error))
        return false;
    // The report folder is checked last, after every value has been accepted.
    return ReadSlotOption(options, request, error) && ReadLibrarySize(options, request, error) &&
           CheckReportFolder(report, error);
}

bool ReadStationValues(const CliOptions& options, CliRequest* request, std::string* error) {
    // station reads its ports from the action's own list, so --port before the action is refused.
    if (!options.port.empty()) {
        *error = "station takes the fixture's ports as --ports PORT..., after the action";
        return false;
    }
    if (!options.finger.empty()) {
        *error =
            "--finger chooses the simulated module's finger; a simulated station's units "
            "bring their own";
        return false;
    }
    StationOptionTexts texts;
    texts.ports = options.arguments;
    texts.slot = options.Value("--slot");
    texts.units = options.Value("--units");
    texts.labels = options.Value("--labels");
    texts.limits = options.Value("--limits");
    texts.records = options.Value("--records");
    texts.db = options.Value("--db");
    texts.station = options.Value("--station");
    texts.operatorName = options.Value("--operator");
    texts.reports = options.Value("--reports");
    texts.library = options.Value("--library");
    texts.baud = options.baud;
    texts.password = options.password;
    texts.simulate = options.simulate;
    // Each of these given with empty text is refused by name, because Value returns the same empty
    // text for an option that was not given.
    for (const char* name : {"--slot", "--units", "--labels", "--limits", "--records", "--db",
                             "--station", "--operator", "--reports", "--library"}) {
        if (options.Given(name) && options.Value(name).empty()) {
            *error =
                std::string(name) + " is empty; give it a value (see quorvel-cli station --help)";
            return false;
        }
    }
    // The password and the rate are parsed only to refuse a bad one now; the parsed results are
    // dropped, and the texts go on to ReadStationSettings.
    if (!texts.password.empty()) {
        unsigned char password[4];
        if (!ParsePassword(texts.password, password, error))
            return false;
    }
    int rate = 0;
    if (texts.baud != "auto" && !ParseBaudRate(texts.baud, &rate, error))
        return false;
    return ReadStationSettings(texts, &request->station, error);
}

bool ReadRecordsValues(const CliOptions& options, CliRequest* request, std::string* error) {
    // records works on stored records only, so either connection option is refused.
    if (options.simulate || !options.port.empty()) {
        *error = "records reads records, not a module: leave out --port and --simulate";
        return false;
    }
    RecordsOptionTexts texts;
    texts.words = options.arguments;
    texts.db = options.Value("--db");
    texts.since = options.Value("--since");
    texts.until = options.Value("--until");
    texts.format = options.Value("--format");
    texts.out = options.Value("--out");
    return ReadRecordsRequest(texts, &request->records, error);
}

bool ReadTapValues(const CliOptions& options, CliRequest* request, std::string* error) {
    std::string link = options.Value("--link");
    if (link.empty()) {
        *error =
            "tap needs --link PATH, the host program's end: a free path for a "
            "pseudo-terminal, or a serial device";
        return false;
    }
    // autoBaud was set by the connection reading that ReadCliRequest runs before the action's
    // reader.
    if (request->autoBaud) {
        *error =
            "tap takes --baud N, the rate to start at (the host's own settings on the "
            "pseudo-terminal decide after that), not auto";
        return false;
    }
    request->linkPath = link;
    return true;
}

bool ReadSniffValues(const CliOptions& options, CliRequest* request, std::string* error) {
    // Both ports are required; the message names the first one missing.
    for (const char* name : {"--host-rx", "--module-rx"}) {
        if (options.Value(name).empty()) {
            *error = std::string(
                         "sniff needs --host-rx PORT and --module-rx PORT: the ports wired "
                         "to the host's TX and to the module's TX (") +
                     name + " is missing)";
            return false;
        }
    }
    if (!ParsePortText(options.Value("--host-rx"), &request->hostRx, error) ||
        !ParsePortText(options.Value("--module-rx"), &request->moduleRx, error))
        return false;
    // Two paths are the same port when they are equal, two numbered ports when their numbers
    // match; a path and a number are never taken as the same.
    bool samePath = !request->hostRx.path.empty() && request->hostRx.path == request->moduleRx.path;
    bool sameNumber = request->hostRx.path.empty() && request->moduleRx.path.empty() &&
                      request->hostRx.number == request->moduleRx.number;
    if (samePath || sameNumber) {
        *error =
            "--host-rx and --module-rx name the same port; each side of the line needs a "
            "port of its own";
        return false;
    }
    return true;
}

// The connection options of an action that opens ports of its own: only the rate, which is
// found from the frames unless given.
bool ReadOwnPortsConnection(const CliOptions& options, CliRequest* request, std::string* error) {
    if (!options.port.empty() || options.simulate) {
        *error = options.action + " opens the ports of its own options; it takes no " +
                 (options.simulate ? "--simulate" : "--port");
        return false;
    }
    // Auto when --baud was not given or was given as auto, so the default rate does not apply to
    // these actions.
    request->autoBaud = !options.baudGiven || options.baud == "auto";
    return request->autoBaud || ParseBaudRate(options.baud, &request->session.baudRate, error);
}

bool ParseSlot(const std::string& text, int* slot, std::string* error) {
    // A leading minus is split off so that -3 is reported as out of range rather than not a
    // number; empty text fails IsDigits.
    bool negative = !text.empty() && text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    if (!IsDigits(digits)) {
        *error = "slot '" + text + "' is not a number; slots are 0..65535";
        return false;
    }
    long value = ReadDecimal(digits);
    if (negative || value > HIGHEST_SLOT) {
        *error = "slot " + text + " is out of range 0..65535";
        return false;
    }
    *slot = static_cast<int>(value);
    return true;
}

bool ParseSlotRange(const std::string& text, SlotRange* range, std::string* error) {
    // The dash that separates FROM and TO; a leading one is a minus sign.
    size_t dash = text.find('-', 1);
    // Without a second dash the text is one slot used as both ends: 7 gives 7..7 and 10-20 gives
    // 10..20. For -5 no dash is found after the first character, so it is refused as out of range.
    std::string from = dash == std::string::npos ? text : text.substr(0, dash);
    std::string to = dash == std::string::npos ? text : text.substr(dash + 1);
    SlotRange read;
    std::string slotError;
    if (!ParseSlot(from, &read.first, &slotError) || !ParseSlot(to, &read.last, &slotError)) {
        *error = "--slots " + text + ": " + slotError + " (give FROM-TO or N)";
        return false;
    }
    // 20-10 parses but is refused here.
    if (read.first > read.last) {
        *error = "--slots " + text + ": the first slot is above the last";
        return false;
    }
    // range is written only on success, with given marking it as read from --slots.
    read.given = true;
    *range = read;
    return true;
}

bool ParsePassword(const std::string& text, unsigned char* password, std::string* error) {
    // Eight hex digits in either case become four bytes in order: 0000abcd gives 00 00 ab cd.
    if (text.size() == 2 * PASSWORD_SIZE) {
        for (int i = 0; i < PASSWORD_SIZE; ++i) {
            int high = HexDigit(text[2 * i]);
            int low = HexDigit(text[2 * i + 1]);
            if (high < 0 || low < 0) {
                *error = "password '" + text + "' is not 8 hex digits";
                return false;
            }
            password[i] = static_cast<unsigned char>(high * 16 + low);
        }
        return true;
    }
    // Four characters are used as their own byte values.
    if (text.size() == PASSWORD_SIZE) {
        for (int i = 0; i < PASSWORD_SIZE; ++i)
            password[i] = static_cast<unsigned char>(text[i]);
        return true;
    }
    *error = "password '" + text + "' is neither 8 hex digits (0000abcd) nor 4 characters (qmtz)";
    return false;
}

bool ParseBaudRate(const std::string& text, int* baudRate, std::string* error) {
    if (!IsDigits(text)) {
        *error = "baud rate '" + text + "' is not a number (57600, 115200, ...) nor auto";
        return false;
    }
    long value = ReadDecimal(text);
    // Zero is refused, as is anything above 4000000.
    if (value < 1 || value > HIGHEST_BAUD_RATE) {
        *error = "baud rate " + text + " is out of range 1..4000000";
        return false;
    }
    *baudRate = static_cast<int>(value);
    return true;
}

bool ReadCliRequest(const CliOptions& options, CliRequest* request, std::string* error) {
    const CliAction& action = *FindCliAction(options.action);
    request->action = &action;
    request->quiet = options.quiet;
    request->simulate = options.simulate;
    request->trace = options.trace;
    request->json = options.json;
    // The standard output name is kept as it is, skipping the file checks of ReadOutputPath.
    if (options.pcapGiven && options.pcap == STANDARD_OUTPUT_NAME)
        request->capturePath = options.pcap;
    else if (options.pcapGiven &&
             !ReadOutputPath("--pcap", true, options.pcap, &request->capturePath, error))
        return false;
    if (!options.codes.empty() && !ReadCodeFile(options.codes, &request->codeNames, error))
        return false;
    // NeedsOf decides which connection reading follows.
    request->needs = NeedsOf(action, options);
    if (request->needs == NEEDS_NO_MODULE) {
        // An action without a module has no line to record, and its reader is optional.
        if (options.pcapGiven) {
            *error = "--pcap records the line to the module; " + options.action + " uses none";
            return false;
        }
        return !action.read || action.read(options, request, error);
    }
    // Actions with ports of their own read their connection first, then their values.
    if (request->needs == NEEDS_OWN_PORTS)
        return ReadOwnPortsConnection(options, request, error) &&
               action.read(options, request, error);
    // The usual path: the module connection, then the action's optional reader, then CheckRunPaths
    // over the request once all of its values are known.
    return ReadConnection(options, request, error) &&
           (!action.read || action.read(options, request, error)) && CheckRunPaths(*request, error);
}
