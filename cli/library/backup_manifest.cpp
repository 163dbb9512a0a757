/*
 * Writes a backup's manifest.json, reads it back, and checks the slot files against it.
 * ManifestText builds the JSON from a BackupManifest. ParseManifest checks the text member by
 * member through ReadRanges and ReadEntry and rejects the whole manifest at the first bad member.
 * ReadBackup parses first, then fetches each listed file through a BackupFileReader and checks its
 * size and SHA-256: without dropped it fails on the first bad file, with dropped it leaves that
 * slot out. ReadBackupFolder supplies a reader confined to one folder and caps every read.
 */
#include "cli/library/backup_manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/files/cli_files.h"
#include "cli/output/json_text.h"
#include "cli/library/sha256.h"
#include "cli/output/program_version.h"

const char* const BACKUP_FORMAT = "quorvel-template-backup";
const char* const MANIFEST_NAME = "manifest.json";

namespace {

using Json = nlohmann::ordered_json;

// Bounds every slot number read from a manifest; 64 hex digits are the 32 bytes of a SHA-256
// digest, two digits a byte.
enum { HIGHEST_SLOT_NUMBER = 65535, SHA256_HEX_LENGTH = 64 };

// Upper-case digits fail, so a checksum written as "AB12…" is refused rather than compared.
bool IsSha256Hex(const std::string& text) {
    return text.size() == SHA256_HEX_LENGTH &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A member's value when it is a string; empty otherwise.
std::string TextOf(const Json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// A member's value when it is an integer from 0 to highest; -1 otherwise.
long NumberOf(const Json& object, const char* name, long highest) {
    auto found = object.find(name);
    // Only non-negative integers count: a negative number or a float such as 5.0 is not unsigned
    // in nlohmann's JSON, so it gives -1 like a missing member.
    if (found == object.end() || !found->is_number_unsigned())
        return -1;
    uint64_t value = found->get<uint64_t>();
    // The comparison is made in 64 bits before the cast, so a huge value cannot wrap into range;
    // with highest 65535, a value of 70000 gives -1.
    return value <= static_cast<uint64_t>(highest) ? static_cast<long>(value) : -1;
}

bool ReadEntry(const Json& item, size_t index, BackupEntry* entry, std::string* error) {
    // Entries are counted from 1 in messages: index 0 is reported as "entry 1 of slots".
    std::string where = "manifest.json: entry " + std::to_string(index + 1) + " of slots";
    if (!item.is_object()) {
        *error = where + " is not an object";
        return false;
    }
    long slot = NumberOf(item, "slot", HIGHEST_SLOT_NUMBER);
    if (slot < 0) {
        *error = where + " has no slot 0..65535";
        return false;
    }
    entry->slot = static_cast<int>(slot);
    // A missing or non-string file reads as empty and fails the check below; slot 5 accepts only
    // slot-00005.tpl, so "slot-5.tpl" is refused too.
    entry->file = TextOf(item, "file");
    // Only the slot's own name: a manifest cannot point restore at a file outside the folder.
    if (entry->file != SlotFileName(entry->slot)) {
        *error = where + " (slot " + std::to_string(slot) + "): the file must be named " +
                 SlotFileName(entry->slot);
        return false;
    }
    entry->sha256 = TextOf(item, "sha256");
    if (!IsSha256Hex(entry->sha256)) {
        *error =
            where + " (slot " + std::to_string(slot) + "): sha256 is not 64 lower-case hex digits";
        return false;
    }
    return true;
}

// A pair [FROM, TO] of slots, FROM not above TO.
bool ReadPair(const Json& item, std::pair<int, int>* pair) {
    // Exactly two unsigned integers; [3] or [3, 4, 5] is refused.
    if (!item.is_array() || item.size() != 2 || !item[0].is_number_unsigned() ||
        !item[1].is_number_unsigned())
        return false;
    uint64_t from = item[0].get<uint64_t>();
    uint64_t to = item[1].get<uint64_t>();
    // Since from is not above to, checking only to against the bound covers both: [3, 2] fails,
    // [0, 65535] passes.
    if (from > to || to > HIGHEST_SLOT_NUMBER)
        return false;
    *pair = {static_cast<int>(from), static_cast<int>(to)};
    return true;
}

// range, unread and unreadable, where given.
bool ReadRanges(const Json& json, BackupManifest* read, std::string* error) {
    // Each of the three members is optional, and leaving one out keeps the defaults (rangeGiven
    // false, empty lists). A member that is present but malformed fails the whole manifest.
    auto range = json.find("range");
    if (range != json.end()) {
        std::pair<int, int> pair;
        if (!ReadPair(*range, &pair)) {
            *error = "manifest.json: range is not [FROM, TO] within 0..65535";
            return false;
        }
        read->rangeGiven = true;
        read->first = pair.first;
        read->last = pair.second;
    }
    auto unread = json.find("unread");
    if (unread != json.end()) {
        if (!unread->is_array()) {
            *error = "manifest.json: unread is not a list of [FROM, TO]";
            return false;
        }
        for (const Json& item : *unread) {
            std::pair<int, int> pair;
            if (!ReadPair(item, &pair)) {
                *error = "manifest.json: unread is not a list of [FROM, TO] within 0..65535";
                return false;
            }
            read->unread.push_back(pair);
        }
    }
    auto unreadable = json.find("unreadable");
    if (unreadable != json.end()) {
        if (!unreadable->is_array()) {
            *error = "manifest.json: unreadable is not a list of slots";
            return false;
        }
        for (const Json& item : *unreadable) {
            if (!item.is_number_unsigned() || item.get<uint64_t>() > HIGHEST_SLOT_NUMBER) {
                *error = "manifest.json: unreadable is not a list of slots 0..65535";
                return false;
            }
            // Slots are kept in the order given.
            read->unreadable.push_back(static_cast<int>(item.get<uint64_t>()));
        }
    }
    return true;
}

}  // namespace

// Only the last range can grow, so runs are found only in ascending input: {1, 2, 3, 7} gives
// {1-3, 7}, {3, 1, 2} gives {3-3, 1-2}, and empty input gives no ranges.
std::vector<std::pair<int, int>> RangesOf(const std::vector<int>& slots) {
    std::vector<std::pair<int, int>> ranges;
    for (int slot : slots) {
        if (!ranges.empty() && ranges.back().second + 1 == slot)
            ranges.back().second = slot;
        else
            ranges.push_back({slot, slot});
    }
    return ranges;
}

std::string SlotFileName(int slot) {
    char name[32];
    // %05d pads to five digits, so slot 5 becomes slot-00005.tpl and 65535 just fills the width.
    std::snprintf(name, sizeof name, "slot-%05d.tpl", slot);
    return name;
}

// ordered_json keeps the keys in the order written here. library_size is left out when it is -1,
// and library_size_from when it is empty. unread and unreadable are written only for an incomplete
// backup, though ParseManifest reads them whenever they are present.
std::string ManifestText(const BackupManifest& manifest) {
    Json json;
    json["format"] = BACKUP_FORMAT;
    json["format_version"] = static_cast<int>(BACKUP_FORMAT_VERSION);
    json["program"] = "quorvel-cli";
    json["program_version"] = QUORVEL_CLI_VERSION;
    json["created"] = manifest.created;
    json["port"] = manifest.port;
    json["rate"] = manifest.baudRate;
    if (manifest.librarySize >= 0)
        json["library_size"] = manifest.librarySize;
    if (!manifest.librarySizeFrom.empty())
        json["library_size_from"] = manifest.librarySizeFrom;
    json["complete"] = manifest.complete;
    // Written as a two-element array, the shape ReadPair reads back.
    if (manifest.rangeGiven)
        json["range"] = {manifest.first, manifest.last};
    if (!manifest.complete) {
        json["unread"] = Json::array();
        for (const auto& range : manifest.unread)
            json["unread"].push_back({range.first, range.second});
        json["unreadable"] = manifest.unreadable;
    }
    json["slots"] = Json::array();
    for (const BackupEntry& entry : manifest.entries)
        json["slots"].push_back(
            {{"slot", entry.slot}, {"file", entry.file}, {"sha256", entry.sha256}});
    return JsonText(json, 2) + "\n";
}

bool ParseManifest(const std::string& text, BackupManifest* manifest, std::string* error) {
    // With exceptions off, malformed text gives a discarded value instead of a throw.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        *error = "manifest.json is not a JSON object; the folder holds no readable backup";
        return false;
    }
    if (TextOf(json, "format") != BACKUP_FORMAT) {
        *error = std::string("manifest.json is not a Quorvel backup manifest (its format is not ") +
                 BACKUP_FORMAT + ")";
        return false;
    }
    // The 1000000 cap only bounds the read: a missing, negative or non-integer version gives -1,
    // which never equals the version read.
    if (NumberOf(json, "format_version", 1000000) != BACKUP_FORMAT_VERSION) {
        *error = "manifest.json has a format version this program does not read (it reads 1)";
        return false;
    }
    auto slots = json.find("slots");
    if (slots == json.end() || !slots->is_array()) {
        *error = "manifest.json has no list of slots";
        return false;
    }
    BackupManifest read;
    read.created = TextOf(json, "created");
    read.port = TextOf(json, "port");
    // rate and library_size are not required: a missing or out-of-range value becomes -1. A
    // library_size bound of 65536 allows every slot from 0 to 65535.
    read.baudRate = static_cast<int>(NumberOf(json, "rate", 4000000));
    read.librarySize = static_cast<int>(NumberOf(json, "library_size", 65536));
    read.librarySizeFrom = TextOf(json, "library_size_from");
    auto complete = json.find("complete");
    // complete is the one optional-looking member that must be present, and it must be a JSON
    // boolean; 0 or "true" is refused.
    if (complete == json.end() || !complete->is_boolean()) {
        *error =
            "manifest.json: complete is not true or false; the folder holds no readable "
            "backup";
        return false;
    }
    read.complete = complete->get<bool>();
    if (!ReadRanges(json, &read, error))
        return false;
    // The set catches a slot listed twice; entries stay in the order the manifest lists them.
    std::set<int> seen;
    for (size_t i = 0; i < slots->size(); ++i) {
        BackupEntry entry;
        if (!ReadEntry((*slots)[i], i, &entry, error))
            return false;
        if (!seen.insert(entry.slot).second) {
            *error = "manifest.json lists slot " + std::to_string(entry.slot) + " twice";
            return false;
        }
        read.entries.push_back(entry);
    }
    *manifest = read;
    return true;
}

bool ReadBackup(const std::string& manifestText, const BackupFileReader& readFile,
                BackupManifest* manifest, std::vector<BackupTemplate>* templates,
                std::string* error, std::vector<int>* dropped) {
    BackupManifest read;
    if (!ParseManifest(manifestText, &read, error))
        return false;
    std::vector<BackupTemplate> checked;
    for (const BackupEntry& entry : read.entries) {
        std::string slot = "slot " + std::to_string(entry.slot) + ": ";
        std::vector<unsigned char> bytes;
        std::string reason;
        // Three checks in order, and the first to fail gives the reason: the read (its own message
        // prefixed with the slot), the size, then the checksum.
        if (!readFile(entry.file, &bytes, &reason)) {
            reason = slot + reason;
        } else if (bytes.size() != TEMPLATE_SIZE) {
            reason = slot + entry.file + " holds " + std::to_string(bytes.size()) +
                     " bytes; a template file holds exactly 512 bytes";
        } else if (Sha256Hex(bytes.data(), bytes.size()) != entry.sha256) {
            reason = slot + entry.file + " does not match its checksum in manifest.json";
        } else {
            reason.clear();
        }
        // With dropped, a failing slot is recorded and the loop goes on; without it, the first
        // failure ends the whole read.
        if (!reason.empty() && dropped) {
            dropped->push_back(entry.slot);
            continue;
        }
        if (!reason.empty()) {
            *error = reason;
            return false;
        }
        BackupTemplate item;
        item.slot = entry.slot;
        std::memcpy(item.bytes, bytes.data(), TEMPLATE_SIZE);
        checked.push_back(item);
    }
    // Entries whose slot is in dropped are removed, so the returned manifest does not list a slot
    // whose template was left out.
    if (dropped) {
        std::vector<BackupEntry> kept;
        for (const BackupEntry& entry : read.entries) {
            if (std::find(dropped->begin(), dropped->end(), entry.slot) == dropped->end())
                kept.push_back(entry);
        }
        read.entries = kept;
    }
    *manifest = read;
    *templates = std::move(checked);
    return true;
}

bool ReadBackupFolder(const std::string& folder, BackupManifest* manifest,
                      std::vector<BackupTemplate>* templates, std::string* error,
                      std::vector<int>* dropped) {
    std::vector<unsigned char> text;
    std::string manifestPath = InFolder(folder, MANIFEST_NAME);
    // A missing manifest gets its own message, separate from a manifest that cannot be read.
    if (!PathExists(manifestPath)) {
        *error = folder + " holds no backup: " + MANIFEST_NAME + " is missing";
        return false;
    }
    // The manifest read is capped at MANIFEST_SIZE_LIMIT, 16 MiB.
    if (!ReadWholeFile(manifestPath, MANIFEST_SIZE_LIMIT, &text, error))
        return false;
    BackupFileReader readFile = [&folder](const std::string& name,
                                          std::vector<unsigned char>* bytes, std::string* why) {
        // The lambda holds folder by reference; it is used only within this call. Each slot file
        // is read with TEMPLATE_SIZE as its limit.
        return ReadWholeFile(InFolder(folder, name), TEMPLATE_SIZE, bytes, why);
    };
    return ReadBackup(std::string(text.begin(), text.end()), readFile, manifest, templates, error,
                      dropped);
}
