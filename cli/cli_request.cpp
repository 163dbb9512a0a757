#include "cli/cli_request.h"

#include <cstdlib>

#include "cli/cli_output.h"
#include "cli/files/cli_files.h"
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

// A run stopped between the two renames that put a new backup in place (where the system cannot
// exchange two folder names) leaves the folder missing and its previous backup, whole, set aside
// beside it: every run that takes the folder puts it back first, and says so.
bool PutBackStoppedBackup(const std::string& folder, std::string* error) {
    bool putBack = false;
    std::string reason;
    std::string aside = SetAsideFolderOf(folder);
    if (!PutBackSetAsideFolder(folder, &putBack, &reason)) {
        *error = folder + " is missing: a run stopped while putting a new backup in place, and " +
                 "the previous backup lies whole in " + aside + ", which " + reason;
        return false;
    }
    if (putBack)
        WriteErr("quorvel-cli: " + folder + " was missing: a run stopped while putting a new " +
                 "backup in place had set the previous one aside as " + aside + "; it is back in " +
                 folder + "\n");
    return true;
}

// True when a backup stopped half-way waits beside the folder for --resume.
bool HoldsStagedBackup(const std::string& folder) {
    std::string staging = StagingFolderOf(folder);
    return IsFolder(staging) && PathExists(InFolder(staging, MANIFEST_NAME));
}

// The backup folder: a new one beside which the backup can be built, or one that holds a backup
// and nothing else (replaced only with --force; with --resume, completed).
bool CheckBackupFolder(const std::string& folder, bool force, bool resume, std::string* error) {
    std::string name = LastNameOf(folder);
    if (name.empty() || name == "." || name == "..") {
        *error = "give the backup folder by a name of its own, not '" + folder + "'";
        return false;
    }
    if (IsLink(folder)) {
        *error = folder + " is a symbolic link; give the folder itself (a backup folder is " +
                 "replaced whole, and a link is never written through)";
        return false;
    }
    if (PathExists(folder) && !IsFolder(folder)) {
        *error = "cannot use " + folder + " as a backup folder: it is a file";
        return false;
    }
    // The new backup is built beside it, so its parent must take a new folder.
    if (!CheckReportFolder(ParentOf(folder), error))
        return false;
    if (!PathExists(folder)) {
        if (resume && !HoldsStagedBackup(folder)) {
            *error = folder + " holds no backup to resume";
            return false;
        }
        return true;
    }
    std::vector<std::string> names;
    if (!ListFolder(folder, &names, error))
        return false;
    bool holdsBackup = false;
    for (const std::string& entry : names) {
        if (!IsBackupFileName(entry)) {
            *error = folder + " holds " + entry +
                     ", which is not part of a backup; give a new or empty folder (a backup "
                     "folder is replaced whole)";
            return false;
        }
        holdsBackup = holdsBackup || entry == MANIFEST_NAME;
    }
    if (!holdsBackup || force)
        return true;
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::string reason;
    bool readable = ReadBackupFolder(folder, &manifest, &templates, &reason);
    if (resume) {
        if (!readable || !manifest.complete)
            return true;
        *error = folder + " holds a complete backup; add --force to let --resume replace it with " +
                 "the incomplete one beside it, or leave --resume out";
        return false;
    }
    if (readable && !manifest.complete)
        *error = folder + " holds an incomplete backup; add --resume to complete it, or --force " +
                 "to replace it";
    else
        *error = folder + " holds a backup already (" + MANIFEST_NAME +
                 "); add --force to replace it, or give another folder";
    return false;
}

// The backup, every file checked, keeping the slots within --slots.
bool ReadRestoreFolder(CliRequest* request, std::string* error) {
    BackupManifest& manifest = request->restoreManifest;
    std::vector<BackupTemplate> templates;
    if (!PutBackStoppedBackup(request->folder, error))
        return false;
    if (!ReadBackupFolder(request->folder, &manifest, &templates, error)) {
        if (!PathExists(InFolder(request->folder, MANIFEST_NAME)) &&
            HoldsStagedBackup(request->folder))
            *error += "; a backup that stopped half-way lies in " +
                      StagingFolderOf(request->folder) + ": backup " + request->folder +
                      " --resume completes it";
        return false;
    }
    for (const BackupTemplate& item : templates) {
        if (item.slot >= request->slots.first && item.slot <= request->slots.last)
            request->restoreTemplates.push_back(item);
    }
    if (request->restoreTemplates.empty()) {
        *error = request->folder + ": the backup holds no slot" +
                 (request->slots.given ? " within --slots" : "") + "; nothing to restore";
        return false;
    }
    return true;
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

// --limits FILE: the limits the checkup is held to; without it, the default limits.
bool ReadLimitsOption(const CliOptions& options, CliRequest* request, std::string* error) {
    if (!options.limitsGiven)
        return true;
    return ReadLimitsFile(options.limits, &request->limits, error);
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
               ReadLibrarySize(options, request, error) &&
               ReadLimitsOption(options, request, error) &&
               CheckReportFolder(options.report, error);
    }
    return true;
}

}  // namespace

bool ReadLimitsFile(const std::string& path, CheckupLimits* limits, std::string* error) {
    // A limits file is a page of text; anything near a megabyte is something else.
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, 1 << 20, &bytes, error)) {
        *error = "--limits: " + *error;
        return false;
    }
    std::string reason;
    if (!ReadCheckupLimits(std::string(bytes.begin(), bytes.end()), limits, &reason)) {
        *error = "--limits " + path + " " + reason;
        return false;
    }
    return true;
}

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
