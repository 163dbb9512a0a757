#include <cstring>

#include "cli/action_failures.h"
#include "cli/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "cli/library/sha256.h"
#include "cli/utc_time.h"
#include "commands/module_commands.h"

namespace {

enum { LOAD_TEMPLATE_CODE = 0x07, READ_FEATURES_CODE = 0x08 };

// Writes the manifest of what is saved so far; a run that stops half-way marks it incomplete.
bool SaveManifest(const std::string& folder, const BackupManifest& manifest, ActionResult* result) {
    std::string error;
    if (ReplaceTextFile(InFolder(folder, MANIFEST_NAME), ManifestText(manifest), &error))
        return true;
    result->exitCode = CLI_EXIT_HOST_FAILURE;
    result->message = error;
    return false;
}

std::string SavedSoFar(const BackupManifest& manifest, const std::string& folder) {
    std::vector<int> slots;
    for (const BackupEntry& entry : manifest.entries)
        slots.push_back(entry.slot);
    return "slots saved in " + folder + " before it: " + SlotListText(slots);
}

// Stops the backup at slot: the manifest keeps the slots saved so far.
void StopAt(int commandCode, CommandStatus status, int slot, BackupManifest* manifest,
            const std::string& folder, ActionResult* result) {
    manifest->complete = false;
    FailAtSlot(commandCode, status, slot, SavedSoFar(*manifest, folder), result);
    ActionResult written;
    if (!SaveManifest(folder, *manifest, &written))
        result->message += "; " + written.message;
}

// Saves the slot's template, just loaded into buffer 1. false with the result filled.
bool SaveSlot(int slot, const std::string& folder, BackupManifest* manifest,
              std::vector<BackupTemplate>* saved, ActionResult* result) {
    BackupTemplate item;
    item.slot = slot;
    unsigned char* bytes = item.bytes;
    int length = 0;
    CommandStatus status = ReadFeatures(bytes, &length);
    if (status != 0) {
        StopAt(READ_FEATURES_CODE, status, slot, manifest, folder, result);
        return false;
    }
    if (length != TEMPLATE_SIZE) {
        StopAt(READ_FEATURES_CODE, NoReply, slot, manifest, folder, result);
        result->message = "the module sent " + std::to_string(length) + " bytes for slot " +
                          std::to_string(slot) + ", not a template of 512; " +
                          SavedSoFar(*manifest, folder);
        return false;
    }
    std::string name = SlotFileName(slot);
    std::string error;
    if (!WriteBytesFile(InFolder(folder, name), bytes, TEMPLATE_SIZE, &error)) {
        manifest->complete = false;
        SaveManifest(folder, *manifest, result);
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return false;
    }
    manifest->entries.push_back({slot, name, Sha256Hex(bytes, TEMPLATE_SIZE)});
    saved->push_back(item);
    return true;
}

// Reads every saved slot a second time and compares it with the first reading.
bool ReadBack(const std::vector<BackupTemplate>& saved, ActionResult* result) {
    for (const BackupTemplate& item : saved) {
        if (!ReadBackSlot(item.slot, item.bytes, "saved slots",
                          "read back differently from the first reading: the backup of that slot "
                          "cannot be trusted",
                          result))
            return false;
    }
    return true;
}

}  // namespace

void RunBackup(const SlotRange& asked, const std::string& folder, ActionResult* result) {
    result->folder = folder;
    SlotRange range;
    if (!ResolveSlotRange(asked, &range, result))
        return;
    BackupManifest manifest;
    manifest.created = UtcTimestamp();
    manifest.port = result->port;
    manifest.baudRate = result->baudRate;
    manifest.librarySize = result->librarySize;
    std::vector<BackupTemplate> saved;
    SlotProgress progress = BeginSlotProgress("backup", range.last - range.first + 1);
    for (int slot = range.first; slot <= range.last; ++slot) {
        CommandStatus status = LoadTemplateInto(1, slot);
        if (status < 0) {
            EndSlotProgress(progress);
            StopAt(LOAD_TEMPLATE_CODE, status, slot, &manifest, folder, result);
            return;
        }
        if (status == 0 && !SaveSlot(slot, folder, &manifest, &saved, result)) {
            EndSlotProgress(progress);
            return;
        }
        ShowSlotProgress(&progress, slot - range.first + 1);
    }
    EndSlotProgress(progress);
    if (!SaveManifest(folder, manifest, result))
        return;
    result->hasSlots = true;
    for (const BackupEntry& entry : manifest.entries)
        result->slots.push_back(entry.slot);
    if (!ReadBack(saved, result))
        return;
    result->message = "saved " + CountOf(manifest.entries.size(), "template") + " (" +
                      SlotsPhrase(result->slots) + ") to " + folder + ", each read twice and alike";
}
