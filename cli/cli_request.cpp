#include "cli/cli_request.h"

#include <cstdlib>

#include "cli/cli_output.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_folder.h"
#include "cli/simulated_module.h"

namespace {

enum { HIGHEST_BAUD_RATE = 4000000, HIGHEST_FINGER = 65535, HIGHEST_SCORE = 65535 };

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A decimal number of at most 9 digits, so that it fits an int; longer ones read as huge.
long ReadDecimal(const std::string& text) {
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

bool ReadConnection(const CliOptions& options, CliRequest* request, SessionSettings* settings,
                    std::string* error) {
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
    if (options.simulate && !SimulationAvailable(error))
        return false;
    if (!options.port.empty() && !ParsePortText(options.port, &settings->port, error))
        return false;
    if (!options.finger.empty() && !ReadFinger(options.finger, &request->finger, error))
        return false;
    request->autoBaud = options.baud == "auto";
    if (!request->autoBaud && !ParseBaudRate(options.baud, &settings->baudRate, error))
        return false;
    settings->passwordGiven = !options.password.empty();
    return !settings->passwordGiven || ParsePassword(options.password, settings->password, error);
}

// An output file named on the command line: given, not empty, and writable now.
bool ReadOutputPath(const char* option, bool given, const std::string& path, std::string* target,
                    std::string* error) {
    if (!given)
        return true;
    if (path.empty()) {
        *error = std::string(option) + " is empty; give it a file name";
        return false;
    }
    *target = path;
    return CheckOutputFile(path, error);
}

// The one folder that backup and restore take.
bool ReadFolder(const CliOptions& options, CliRequest* request, std::string* error) {
    if (options.files.size() != 1 || options.files[0].empty()) {
        *error = options.action +
                 (options.files.empty() ? " needs a folder: quorvel-cli "
                                        : " takes one folder: quorvel-cli ") +
                 options.action + " DIR";
        return false;
    }
    request->folder = options.files[0];
    return options.slots.empty() || ParseSlotRange(options.slots, &request->slots, error);
}

// The backup, every file checked, keeping the slots within --slots.
bool ReadRestoreFolder(CliRequest* request, std::string* error) {
    return ReadBackupToRestore(request->folder, request->slots, &request->restoreManifest,
                               &request->restoreTemplates, error);
}

bool ReadSlotOption(const CliOptions& options, CliRequest* request, std::string* error) {
    if (!options.slotGiven) {
        *error = options.action + " needs --slot N, a slot 0..65535";
        return false;
    }
    return ParseSlot(options.slot, &request->slot, error);
}

bool ConfirmErase(const CliOptions& options, std::string* error, bool* cancelled) {
    if (options.yes)
        return true;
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
    if (options.library.empty())
        return true;
    if (!IsDigits(options.library) || ReadDecimal(options.library) < 1 ||
        ReadDecimal(options.library) > HIGHEST_SLOT + 1) {
        *error = "--library " + options.library + " is not a number of pages 1..65536";
        return false;
    }
    request->librarySize = static_cast<int>(ReadDecimal(options.library));
    return true;
}

bool ReadActionValues(const CliOptions& options, CliRequest* request, std::string* error) {
    const std::string& action = options.action;
    if (action == "enroll" || action == "delete")
        return ReadSlotOption(options, request, error);
    if (action == "verify") {
        return ReadSlotOption(options, request, error) &&
               ReadThreshold(options.threshold, &request->threshold, error);
    }
    if (action == "erase")
        return ConfirmErase(options, error, &request->cancelled);
    if (action == "identify")
        return ReadLibrarySize(options, request, error);
    if (action == "set-baud") {
        if (options.baudValue == "57600") {
            request->baudCode = BAUD_CODE_57600;
        } else if (options.baudValue == "115200") {
            request->baudCode = BAUD_CODE_115200;
        } else {
            *error = options.baudValue.empty()
                         ? "set-baud needs the new rate: 57600 or 115200"
                         : "set-baud takes 57600 or 115200, not '" + options.baudValue + "'";
            return false;
        }
        return true;
    }
    if (action == "compare") {
        if (options.files.size() != 2) {
            *error = "compare takes two template files, not " +
                     std::to_string(options.files.size()) + ": quorvel-cli compare A.tpl B.tpl";
            return false;
        }
        request->files = options.files;
        return ReadThreshold(options.threshold, &request->threshold, error) &&
               ReadTemplateFile(options.files[0], &request->first, error) &&
               ReadTemplateFile(options.files[1], &request->second, error);
    }
    if (action == "enroll-template" || action == "capture-template") {
        if (!options.outGiven) {
            *error = action + " needs --out FILE, the template file to write";
            return false;
        }
        return ReadOutputPath("--out", true, options.out, &request->outPath, error);
    }
    if (action == "image") {
        if (!options.outGiven && !options.rawGiven) {
            *error = "image needs --out FILE.png, --raw FILE or both";
            return false;
        }
        return ReadOutputPath("--out", options.outGiven, options.out, &request->outPath, error) &&
               ReadOutputPath("--raw", options.rawGiven, options.raw, &request->rawPath, error);
    }
    if (action == "list")
        return options.slots.empty() || ParseSlotRange(options.slots, &request->slots, error);
    if (action == "backup") {
        request->force = options.force;
        request->resume = options.resume;
        return ReadFolder(options, request, error) &&
               PutBackStoppedBackup(request->folder, error) &&
               CheckBackupFolder(request->folder, request->force, request->resume, error);
    }
    if (action == "restore") {
        request->force = options.force;
        return ReadFolder(options, request, error) && ReadRestoreFolder(request, error);
    }
    if (action == "tap") {
        if (!options.linkGiven || options.link.empty()) {
            *error =
                "tap needs --link PATH, the host program's end: a free path for a "
                "pseudo-terminal, or a serial device";
            return false;
        }
        if (request->autoBaud) {
            *error =
                "tap takes --baud N, the rate to start at (the host's own settings on the "
                "pseudo-terminal decide after that), not auto";
            return false;
        }
        request->linkPath = options.link;
        return true;
    }
    if (action == "checkup") {
        if (!options.reportGiven || options.report.empty()) {
            *error = "checkup needs --report DIR, the folder for report.json and report.html";
            return false;
        }
        request->folder = options.report;
        return ReadSlotOption(options, request, error) &&
               ReadLibrarySize(options, request, error) && CheckReportFolder(options.report, error);
    }
    return true;
}

}  // namespace

bool ParseSlot(const std::string& text, int* slot, std::string* error) {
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
    std::string from = dash == std::string::npos ? text : text.substr(0, dash);
    std::string to = dash == std::string::npos ? text : text.substr(dash + 1);
    SlotRange read;
    std::string slotError;
    if (!ParseSlot(from, &read.first, &slotError) || !ParseSlot(to, &read.last, &slotError)) {
        *error = "--slots " + text + ": " + slotError + " (give FROM-TO or N)";
        return false;
    }
    if (read.first > read.last) {
        *error = "--slots " + text + ": the first slot is above the last";
        return false;
    }
    read.given = true;
    *range = read;
    return true;
}

bool ParsePassword(const std::string& text, unsigned char* password, std::string* error) {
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
    if (value < 1 || value > HIGHEST_BAUD_RATE) {
        *error = "baud rate " + text + " is out of range 1..4000000";
        return false;
    }
    *baudRate = static_cast<int>(value);
    return true;
}

bool ActionNeedsNoModule(const std::string& action) {
    return action == "ports";
}

bool ReadCliRequest(const CliOptions& options, CliRequest* request, SessionSettings* settings,
                    std::string* error) {
    request->action = options.action;
    request->quiet = options.quiet;
    if (options.pcapGiven && options.pcap.empty()) {
        *error = "--pcap is empty; give the name of the capture file";
        return false;
    }
    if (options.pcapGiven && !CheckOutputFile(options.pcap, error))
        return false;
    request->capturePath = options.pcap;
    if (ActionNeedsNoModule(options.action)) {
        if (options.pcapGiven) {
            *error = "--pcap records the line to the module; " + options.action + " uses none";
            return false;
        }
        return true;
    }
    return ReadConnection(options, request, settings, error) &&
           ReadActionValues(options, request, error);
}
