// backup: the templates of the library into a folder, built beside it and put in place whole.
//
// The new backup is built in ".NAME.quorvel-new" beside the folder NAME: each template file and
// the manifest are written under temporary names and renamed, the manifest rewritten every two
// seconds (so that a run killed half-way leaves something --resume can use). Once every slot has
// been read and read back, files and folder are synced and the folder is put in place of NAME by
// one exchange of names. So NAME holds, at every moment, the previous whole backup or the new
// whole one. A run that ends incomplete puts its backup in place only where NAME held no whole
// backup; otherwise NAME keeps the previous one and the incomplete one stays beside it for
// --resume.
#include <algorithm>
#include <cstring>

#include "cli/result/action_failures.h"
#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_folder.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "cli/library/sha256.h"
#include "cli/output/utc_time.h"
#include "commands/module_commands.h"
#include "link/tick_counter.h"

namespace {

enum { MANIFEST_EVERY_MS = 2000 };

struct BackupJob {
    std::string folder;     // NAME
    std::string staging;    // .NAME.quorvel-new beside it
    bool hadWhole = false;  // NAME holds a complete backup, which stays until a new whole one
    BackupManifest manifest;
    std::vector<BackupTemplate> fresh;  // read in this run: each is read back at the end
    std::vector<int> toGo;              // slots not gone through yet, in order
    std::vector<SlotReading> unknown;   // unsettled or unreadable so far
    uint32_t manifestAt = 0;
    std::string resumeNote;
};

std::vector<int> SlotsIn(const std::vector<BackupEntry>& entries) {
    std::vector<int> slots;
    for (const BackupEntry& entry : entries)
        slots.push_back(entry.slot);
    return slots;
}

// The manifest as it stands: the slots not known yet are unread.
void MarkUnread(BackupJob* job, size_t nextToGo) {
    std::vector<int> unread(job->toGo.begin() + static_cast<long>(nextToGo), job->toGo.end());
    for (const SlotReading& reading : job->unknown)
        unread.push_back(reading.slot);
    std::sort(unread.begin(), unread.end());
    job->manifest.unread = RangesOf(unread);
    job->manifest.unreadable.clear();
    for (const SlotReading& reading : job->unknown) {
        if (reading.state == SLOT_UNREADABLE)
            job->manifest.unreadable.push_back(reading.slot);
    }
    std::sort(job->manifest.unreadable.begin(), job->manifest.unreadable.end());
    job->manifest.complete = unread.empty();
    std::sort(job->manifest.entries.begin(), job->manifest.entries.end(),
              [](const BackupEntry& a, const BackupEntry& b) { return a.slot < b.slot; });
}

bool WriteManifest(const BackupJob& job, bool sync, std::string* error) {
    return ReplaceTextFile(InFolder(job.staging, MANIFEST_NAME), ManifestText(job.manifest), error,
                           sync);
}

// Where an incomplete backup ends up, said for the message; the folder is put in place when
// NAME held no whole backup. Returns what the folders hold now.
std::string PlaceIncomplete(BackupJob* job) {
    std::string saved = SlotListText(SlotsIn(job->manifest.entries));
    std::string error;
    if (!WriteManifest(*job, true, &error) || !SyncFolder(job->staging, &error)) {
        RemoveFolderTree(job->staging);
        return job->hadWhole
                   ? job->folder +
                         " still holds the previous whole backup; the new "
                         "one could not be kept (" +
                         error + ")"
                   : "no backup was kept (" + error + "): " + job->folder + " holds no backup";
    }
    if (job->hadWhole)
        return job->folder + " still holds the previous whole backup; the incomplete new one (" +
               "slots " + saved + ") is kept in " + job->staging + " for backup " + job->folder +
               " --force --resume";
    if (!PutFolderInPlace(job->staging, job->folder, &error))
        return "the incomplete backup stays in " + job->staging + " (" + error + ")";
    return job->folder + " holds an incomplete backup (slots " + saved +
           ", marked \"complete\": false); backup " + job->folder + " --resume completes it";
}

// Stops the run after a failure already in result: the backup is kept as far as it got.
void Stop(BackupJob* job, size_t nextToGo, ActionResult* result) {
    // The fresh templates are whole files, but a template not yet read back is trusted no less
    // than before: the manifest lists them and --resume checks them against the module first.
    MarkUnread(job, nextToGo);
    job->manifest.complete = false;
    std::string placed = PlaceIncomplete(job);
    std::string saved = "slots saved before it: " + SlotListText(SlotsIn(job->manifest.entries));
    result->message += "; " + saved + "; " + placed;
    result->doneNote = saved + "; " + placed;
}

// Saves the slot's template, loaded into buffer 1 a moment ago. false with the result filled.
bool SaveSlot(int slot, BackupJob* job, ActionResult* result) {
    BackupTemplate item;
    item.slot = slot;
    int length = 0;
    CommandStatus status = ReadFeatures(item.bytes, &length);
    int failedCommand = CommandCode::ReadFeatures;
    if (status > 0)
        status = ReadSlotTemplateAgain(slot, item.bytes, &length, &failedCommand);
    if (status == 0 && length != TEMPLATE_SIZE) {
        result->exitCode = CLI_EXIT_NO_REPLY;
        result->message = "the module sent " + std::to_string(length) + " bytes for slot " +
                          std::to_string(slot) + ", not a template of 512";
        return false;
    }
    if (status != 0) {
        FailAtSlot(failedCommand, status, slot, "", result);
        return false;
    }
    std::string name = SlotFileName(slot);
    std::string error;
    if (!WriteBytesFile(InFolder(job->staging, name), item.bytes, TEMPLATE_SIZE, &error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return false;
    }
    job->manifest.entries.push_back({slot, name, Sha256Hex(item.bytes, TEMPLATE_SIZE)});
    job->fresh.push_back(item);
    return true;
}

// The manifest every two seconds, so that a killed run leaves what it read.
void SaveProgress(BackupJob* job, size_t nextToGo) {
    if (ElapsedMs(job->manifestAt, PlatformTickCount()) < MANIFEST_EVERY_MS)
        return;
    job->manifestAt = PlatformTickCount();
    MarkUnread(job, nextToGo);
    std::string ignored;
    WriteManifest(*job, false, &ignored);
}

// Goes through job->toGo. false with the run stopped.
bool ReadSlots(BackupJob* job, LibraryAnswers* answers, ActionResult* result) {
    SlotProgress progress =
        BeginSlotProgress("backup: reading", static_cast<int>(job->toGo.size()));
    for (size_t i = 0; i < job->toGo.size(); ++i) {
        int slot = job->toGo[i];
        SlotReading reading;
        bool read = ReadSlotState(slot, answers, &reading, result);
        if (read && reading.state == SLOT_OCCUPIED)
            read = SaveSlot(slot, job, result);
        if (!read) {
            EndSlotProgress(progress);
            Stop(job, i, result);
            return false;
        }
        if (reading.state == SLOT_UNSETTLED || reading.state == SLOT_UNREADABLE)
            job->unknown.push_back(reading);
        ShowSlotProgress(&progress, static_cast<int>(i + 1));
        SaveProgress(job, i + 1);
    }
    EndSlotProgress(progress);
    return true;
}

// The unsettled slots settled; those that turn out occupied are saved too.
bool SettleUnknown(BackupJob* job, LibraryAnswers* answers, ActionResult* result) {
    std::vector<int> late;
    if (!SettleSlots(&job->unknown, answers, &late, result)) {
        Stop(job, job->toGo.size(), result);
        return false;
    }
    std::vector<SlotReading> left;
    for (const SlotReading& reading : job->unknown) {
        if (reading.state == SLOT_UNREADABLE)
            left.push_back(reading);
    }
    job->unknown = left;
    for (int slot : late) {
        CommandStatus status = LoadTemplateInto(1, slot);
        if (status < 0) {
            FailAtSlot(CommandCode::LoadTemplate, status, slot, "", result);
            Stop(job, job->toGo.size(), result);
            return false;
        }
        if (!SaveSlot(slot, job, result)) {
            Stop(job, job->toGo.size(), result);
            return false;
        }
    }
    return true;
}

// Reads every template read in this run a second time and compares it with the first reading.
bool ReadBack(BackupJob* job, ActionResult* result) {
    SlotProgress progress =
        BeginSlotProgress("backup: reading back", static_cast<int>(job->fresh.size()));
    for (size_t i = 0; i < job->fresh.size(); ++i) {
        const BackupTemplate& item = job->fresh[i];
        if (!ReadBackSlot(item.slot, item.bytes, "saved slots",
                          "read back differently from the first reading: the backup of that slot "
                          "cannot be trusted",
                          result)) {
            EndSlotProgress(progress);
            // That slot is not kept.
            auto& entries = job->manifest.entries;
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const BackupEntry& e) { return e.slot == item.slot; }),
                          entries.end());
            job->unknown.push_back({item.slot, SLOT_UNREADABLE, 0});
            Stop(job, job->toGo.size(), result);
            return false;
        }
        ShowSlotProgress(&progress, static_cast<int>(i + 1));
    }
    EndSlotProgress(progress);
    return true;
}

// backup --resume: the incomplete backup to go on from, its files checked against their
// checksums (a file that does not check out is read again), then against the module.
bool TakeUpResume(BackupJob* job, SlotRange* range, std::vector<BackupTemplate>* have,
                  ActionResult* result) {
    std::string source = job->staging;
    BackupManifest read;
    std::vector<int> dropped;
    std::string error;
    // A link planted at the name beside the folder is never followed.
    if (!IsFolder(source) || !PathExists(InFolder(source, MANIFEST_NAME)) ||
        !ReadBackupFolder(source, &read, have, &error, &dropped)) {
        source = job->folder;
        dropped.clear();
        have->clear();
        if (!ReadBackupFolder(source, &read, have, &error, &dropped)) {
            result->exitCode = CLI_EXIT_USAGE;
            result->message = "nothing to resume: " + error;
            return false;
        }
    }
    if (read.complete) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = source + " holds a complete backup; nothing to resume";
        return false;
    }
    job->manifest = read;
    for (int slot : dropped)
        job->manifest.unread.push_back({slot, slot});
    range->given = read.rangeGiven;
    range->first = read.first;
    range->last = read.last;
    if (source != job->staging) {
        // Built anew beside the folder from the files already checked.
        RemoveFolderTree(job->staging);
        if (!MakeFolder(job->staging, &error)) {
            result->exitCode = CLI_EXIT_HOST_FAILURE;
            result->message = error;
            return false;
        }
        for (const BackupTemplate& item : *have) {
            if (!WriteBytesFile(InFolder(job->staging, SlotFileName(item.slot)), item.bytes,
                                TEMPLATE_SIZE, &error)) {
                result->exitCode = CLI_EXIT_HOST_FAILURE;
                result->message = error;
                RemoveFolderTree(job->staging);
                return false;
            }
        }
    }
    if (source == job->staging) {
        // Only what the manifest lists and checks out stays: no stale file survives.
        std::vector<std::string> names;
        if (ListFolder(source, &names, &error)) {
            for (const std::string& name : names) {
                bool listed = name == MANIFEST_NAME;
                for (const BackupTemplate& item : *have)
                    listed = listed || name == SlotFileName(item.slot);
                if (!listed)
                    RemoveFolderTree(InFolder(source, name));
            }
        }
    }
    job->resumeNote = "resumed from " + source;
    return true;
}

// The templates a resumed backup holds, each loaded from the module and compared: one that
// differs or is gone is gone through again with the unread slots.
bool CheckHeld(const std::vector<BackupTemplate>& have, BackupJob* job, std::vector<int>* again,
               ActionResult* result) {
    SlotProgress progress = BeginSlotProgress("backup: checking", static_cast<int>(have.size()));
    std::vector<BackupEntry> kept;
    for (size_t i = 0; i < have.size(); ++i) {
        const BackupTemplate& item = have[i];
        unsigned char bytes[TEMPLATE_SIZE];
        int length = 0;
        int failedCommand = CommandCode::LoadTemplate;
        CommandStatus status = ReadSlotTemplateAgain(item.slot, bytes, &length, &failedCommand);
        if (status < 0) {
            EndSlotProgress(progress);
            FailAtSlot(failedCommand, status, item.slot, "while checking the saved slots", result);
            return false;
        }
        if (status == 0 && std::memcmp(bytes, item.bytes, TEMPLATE_SIZE) == 0) {
            kept.push_back(
                {item.slot, SlotFileName(item.slot), Sha256Hex(item.bytes, TEMPLATE_SIZE)});
        } else {
            again->push_back(item.slot);
        }
        ShowSlotProgress(&progress, static_cast<int>(i + 1));
    }
    EndSlotProgress(progress);
    job->manifest.entries = kept;
    return true;
}

}  // namespace

void RunBackup(const SlotRange& asked, const std::string& folder, bool resume,
               ActionResult* result) {
    result->folder = folder;
    BackupJob job;
    job.folder = folder;
    job.staging = StagingFolderOf(folder);
    BackupManifest old;
    std::vector<BackupTemplate> oldTemplates;
    std::string error;
    job.hadWhole = PathExists(InFolder(folder, MANIFEST_NAME)) &&
                   ReadBackupFolder(folder, &old, &oldTemplates, &error) && old.complete;

    SlotRange range = asked;
    std::vector<BackupTemplate> have;
    if (resume && !TakeUpResume(&job, &range, &have, result))
        return;
    LibraryAnswers answers;
    SlotRange resolved;
    if (!ResolveSlotRange(range, &resolved, &answers, result))
        return;
    if (!resume) {
        RemoveFolderTree(job.staging);
        if (!MakeFolder(job.staging, &error)) {
            result->exitCode = CLI_EXIT_HOST_FAILURE;
            result->message = error;
            return;
        }
        job.manifest.rangeGiven = range.given;
        job.manifest.first = resolved.first;
        job.manifest.last = resolved.last;
        for (int slot = resolved.first; slot <= resolved.last; ++slot)
            job.toGo.push_back(slot);
    } else {
        std::vector<int> again;
        for (const auto& unread : job.manifest.unread) {
            for (int slot = unread.first; slot <= unread.second; ++slot)
                again.push_back(slot);
        }
        for (int slot : again) {
            if (slot >= resolved.first && slot <= resolved.last)
                job.toGo.push_back(slot);
        }
        again.clear();
        if (!CheckHeld(have, &job, &again, result)) {
            Stop(&job, 0, result);
            return;
        }
        job.toGo.insert(job.toGo.end(), again.begin(), again.end());
        std::sort(job.toGo.begin(), job.toGo.end());
        job.toGo.erase(std::unique(job.toGo.begin(), job.toGo.end()), job.toGo.end());
        job.resumeNote += ": " + CountOf(job.manifest.entries.size(), "template") +
                          " there already and alike in the module, " +
                          CountOf(job.toGo.size(), "slot") + " gone through again";
    }
    job.manifest.created = UtcTimestamp();
    job.manifest.port = result->port;
    job.manifest.baudRate = result->baudRate;
    job.manifest.librarySize = answers.size;
    job.manifestAt = PlatformTickCount();

    if (!ReadSlots(&job, &answers, result) || !SettleUnknown(&job, &answers, result) ||
        !ReadBack(&job, result))
        return;
    MarkUnread(&job, job.toGo.size());
    result->hasSlots = true;
    result->slots = SlotsIn(job.manifest.entries);
    result->hasUnreadable = true;
    result->unreadable = job.manifest.unreadable;
    std::string saved = "saved " + CountOf(job.manifest.entries.size(), "template") + " (" +
                        SlotsPhrase(result->slots) + ") to " + folder +
                        ", each read twice and alike";
    if (!job.resumeNote.empty())
        saved += " (" + job.resumeNote + ")";
    if (!job.manifest.complete) {
        result->exitCode = CLI_EXIT_REFUSED;
        result->message = saved + "; but " + UnreadableText(job.unknown, answers.emptyCode) +
                          ": the backup is incomplete; " + PlaceIncomplete(&job);
        return;
    }
    if (!WriteManifest(job, true, &error) || !SyncFolder(job.staging, &error) ||
        !PutFolderInPlace(job.staging, folder, &error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error + "; " + SlotsPhrase(result->slots) + " were read; " +
                          (job.hadWhole ? folder + " still holds the previous whole backup"
                                        : folder + " holds no complete backup");
        return;
    }
    result->message = saved;
}
