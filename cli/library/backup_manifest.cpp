#include "cli/library/backup_manifest.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/files/cli_files.h"
#include "cli/json_text.h"
#include "cli/library/sha256.h"
#include "cli/program_version.h"

const char* const BACKUP_FORMAT = "quorvel-template-backup";
const char* const MANIFEST_NAME = "manifest.json";

namespace {

using Json = nlohmann::ordered_json;

enum { HIGHEST_SLOT_NUMBER = 65535, SHA256_HEX_LENGTH = 64 };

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
    if (found == object.end() || !found->is_number_unsigned())
        return -1;
    uint64_t value = found->get<uint64_t>();
    return value <= static_cast<uint64_t>(highest) ? static_cast<long>(value) : -1;
}

bool ReadEntry(const Json& item, size_t index, BackupEntry* entry, std::string* error) {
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

}  // namespace

std::string SlotFileName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "slot-%05d.tpl", slot);
    return name;
}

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
    json["complete"] = manifest.complete;
    json["slots"] = Json::array();
    for (const BackupEntry& entry : manifest.entries)
        json["slots"].push_back(
            {{"slot", entry.slot}, {"file", entry.file}, {"sha256", entry.sha256}});
    return JsonText(json, 2) + "\n";
}

bool ParseManifest(const std::string& text, BackupManifest* manifest, std::string* error) {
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
    read.baudRate = static_cast<int>(NumberOf(json, "rate", 4000000));
    read.librarySize = static_cast<int>(NumberOf(json, "library_size", 65536));
    auto complete = json.find("complete");
    read.complete = complete == json.end() || !complete->is_boolean() || complete->get<bool>();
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
                std::string* error) {
    BackupManifest read;
    if (!ParseManifest(manifestText, &read, error))
        return false;
    std::vector<BackupTemplate> checked;
    for (const BackupEntry& entry : read.entries) {
        std::string slot = "slot " + std::to_string(entry.slot) + ": ";
        std::vector<unsigned char> bytes;
        std::string reason;
        if (!readFile(entry.file, &bytes, &reason)) {
            *error = slot + reason;
            return false;
        }
        if (bytes.size() != TEMPLATE_SIZE) {
            *error = slot + entry.file + " holds " + std::to_string(bytes.size()) +
                     " bytes; a template file holds exactly 512 bytes";
            return false;
        }
        if (Sha256Hex(bytes.data(), bytes.size()) != entry.sha256) {
            *error = slot + entry.file + " does not match its checksum in manifest.json";
            return false;
        }
        BackupTemplate item;
        item.slot = entry.slot;
        std::memcpy(item.bytes, bytes.data(), TEMPLATE_SIZE);
        checked.push_back(item);
    }
    *manifest = read;
    *templates = std::move(checked);
    return true;
}

bool ReadBackupFolder(const std::string& folder, BackupManifest* manifest,
                      std::vector<BackupTemplate>* templates, std::string* error) {
    std::vector<unsigned char> text;
    std::string manifestPath = InFolder(folder, MANIFEST_NAME);
    if (!PathExists(manifestPath)) {
        *error = folder + " holds no backup: " + MANIFEST_NAME + " is missing";
        return false;
    }
    if (!ReadWholeFile(manifestPath, MANIFEST_SIZE_LIMIT, &text, error))
        return false;
    BackupFileReader readFile = [&folder](const std::string& name,
                                          std::vector<unsigned char>* bytes, std::string* why) {
        return ReadWholeFile(InFolder(folder, name), TEMPLATE_SIZE, bytes, why);
    };
    return ReadBackup(std::string(text.begin(), text.end()), readFile, manifest, templates, error);
}
