#pragma once
// A library backup on disk: one 512-byte file per slot and manifest.json, which lists the slots
// with each file's SHA-256, the port's rate, the time and the program's version. A folder given
// to restore is untrusted input: reading it checks everything before anything is sent.
#include <functional>
#include <string>
#include <vector>

#include "commands/bulk_transfers.h"

enum { BACKUP_FORMAT_VERSION = 1, MANIFEST_SIZE_LIMIT = 16 * 1024 * 1024 };
extern const char* const BACKUP_FORMAT;  // "quorvel-template-backup"
extern const char* const MANIFEST_NAME;  // "manifest.json"

struct BackupEntry {
    int slot;
    std::string file;    // a name inside the folder: slot-00005.tpl
    std::string sha256;  // 64 lower-case hex digits
};

struct BackupManifest {
    std::vector<BackupEntry> entries;  // in slot order
    std::string created;               // UTC, 2026-12-12T12:00:00Z
    std::string port;
    int baudRate = 0;
    int librarySize = -1;  // -1: not known (--slots was given)
    // "module": as the module tells it; "search": its end was searched for, and the backup is
    // never complete; "": not looked for.
    std::string librarySizeFrom;
    bool complete = true;     // false: some slots of the range are not in it (see unread)
    bool rangeGiven = false;  // true: --slots limited it to first..last
    int first = 0;
    int last = -1;
    // Incomplete: the slots whose state is not known (never gone through, or unreadable), as
    // ranges FROM-TO; backup --resume goes through them. The unreadable ones among them.
    std::vector<std::pair<int, int>> unread;
    std::vector<int> unreadable;
};

// Slots as ranges, and back: {1, 2, 3, 7} is {1-3, 7}.
std::vector<std::pair<int, int>> RangesOf(const std::vector<int>& slots);

// A slot's template, read and checked.
struct BackupTemplate {
    int slot;
    unsigned char bytes[TEMPLATE_SIZE];
};

// The file name of a slot's template.
std::string SlotFileName(int slot);

// The manifest as indented JSON.
std::string ManifestText(const BackupManifest& manifest);

// Reads manifest text: it must be this program's format and version, every slot 0..65535 and
// once only, every file the slot's own name, every checksum 64 hex digits, complete true or false.
// false with a message.
bool ParseManifest(const std::string& text, BackupManifest* manifest, std::string* error);

// Reads one file of the folder by its name into bytes; false with a message.
using BackupFileReader = std::function<bool(const std::string& name,
                                            std::vector<unsigned char>* bytes, std::string* error)>;

// Parses the manifest, then reads every file through readFile and checks its size (512 bytes)
// and its checksum. false with a message that names the slot and the file. With dropped (backup
// --resume), a slot whose file does not check out is left out and listed there instead.
bool ReadBackup(const std::string& manifestText, const BackupFileReader& readFile,
                BackupManifest* manifest, std::vector<BackupTemplate>* templates,
                std::string* error, std::vector<int>* dropped = nullptr);

// ReadBackup on a folder. false with a message.
bool ReadBackupFolder(const std::string& folder, BackupManifest* manifest,
                      std::vector<BackupTemplate>* templates, std::string* error,
                      std::vector<int>* dropped = nullptr);
