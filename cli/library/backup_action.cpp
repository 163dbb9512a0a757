// backup: the templates of the library into a folder, built beside it and put in place whole.
//
// The new backup is built in ".NAME.quorvel-new" beside the folder NAME: its manifest is written
// first and rewritten every two seconds, each template file and the manifest under temporary
// names and renamed, so that a run killed half-way leaves something --resume can use. Until every
// slot has been read and read back, the manifest says "complete": false. Then files and folder are
// synced and the folder is put in place of NAME (backup_placement.h). So NAME holds, at every
// moment, the previous backup or the new whole one. A run that ends incomplete puts its backup in
// place only where NAME held no whole backup and the new one holds every slot NAME held intact;
// otherwise it stays beside NAME for --resume. The staging folder is never removed while it holds
// what a later --resume needs: a manifest that cannot be written leaves it with its last one.
//
// Where the module's index table is taken (library_tables.h), only the slots it marks occupied
// are loaded; should one of them answer as empty, the table is dropped and every slot it called
// empty is gone through as well.
#include <algorithm>
#include <cstring>
#include <set>

#include "cli/output/cli_output.h"
#include "cli/result/action_failures.h"
#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_folder.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/backup_placement.h"
#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "cli/library/library_tables.h"
#include "cli/library/sha256.h"
#include "cli/output/utc_time.h"
#include "commands/module_commands.h"
#include "link/tick_counter.h"

namespace {

enum { MANIFEST_EVERY_MS = 2000 };

struct BackupJob {
    std::string folder;   // NAME
    std::string staging;  // .NAME.quorvel-new beside it
    FolderHoldings old;   // what NAME held intact at the start
    BackupManifest manifest;
    std::vector<BackupEntry> written;   // the slots of the manifest last written to the disk
    bool manifestOnDisk = false;        // the staging folder holds a manifest of this run's
    std::vector<BackupTemplate> fresh;  // read in this run: each is read back at the end
    std::vector<int> toGo;              // slots not gone through yet, in order
    std::vector<SlotReading> unknown;   // unsettled or unreadable so far
    SlotRange range;                    // the slots asked for, as resolved
    LibraryAnswers* answers = nullptr;
    uint32_t manifestAt = 0;
    std::string resumeNote;
};

std::vector<int> SlotsIn(const std::vector<BackupEntry>& entries) {
    std::vector<int> slots;
    for (const BackupEntry& entry : entries)
        slots.push_back(entry.slot);
    return slots;
}

// The manifest as it stands: the slots not known yet are unread, and so, where the library's end
// was only searched for, is everything past it.
void MarkUnread(BackupJob* job, size_t nextToGo) {
    std::vector<int> unread(job->toGo.begin() + static_cast<long>(nextToGo), job->toGo.end());
    for (const SlotReading& reading : job->unknown)
        unread.push_back(reading.slot);
    std::sort(unread.begin(), unread.end());
    job->manifest.unread = RangesOf(unread);
    const LibraryAnswers& answers = *job->answers;
    int last = job->range.given ? job->range.last : HIGHEST_SLOT;
    bool searched = answers.sizeFrom == SIZE_FROM_SEARCH;
    if (searched && answers.size <= last)
        job->manifest.unread.push_back({answers.size, last});
    job->manifest.unreadable.clear();
    for (const SlotReading& reading : job->unknown) {
        if (reading.state == SLOT_UNREADABLE)
            job->manifest.unreadable.push_back(reading.slot);
    }
    std::sort(job->manifest.unreadable.begin(), job->manifest.unreadable.end());
    job->manifest.complete = unread.empty() && !searched;
    std::sort(job->manifest.entries.begin(), job->manifest.entries.end(),
              [](const BackupEntry& a, const BackupEntry& b) { return a.slot < b.slot; });
}

bool WriteManifest(BackupJob* job, bool sync, std::string* error) {
    if (!ReplaceTextFile(InFolder(job->staging, MANIFEST_NAME), ManifestText(job->manifest), error,
                         sync))
        return false;
    job->written = job->manifest.entries;
    job->manifestOnDisk = true;
    return true;
}

// What the staging folder holds when its manifest could not be written now.
std::string StaysAsLastWritten(const BackupJob& job, const std::string& error) {
    return "the new backup stays in " + job.staging + " as its manifest was last written (" +
           SlotsPhrase(SlotsIn(job.written)) + "), since " + error + ": backup " + job.folder +
           " --resume" + (job.old.whole ? " --force" : "") + " completes it";
}

// What NAME holds while the new backup stays beside it.
std::string OldStays(const BackupJob& job) {
    if (job.old.whole)
        return job.folder + " still holds the previous whole backup";
    if (!job.old.intact.empty())
        return job.folder + " still holds its previous backup (" + SlotsPhrase(job.old.intact) +
               ")";
    return job.folder + " holds no backup";
}

// The slots NAME held intact that the new backup lacks.
std::vector<int> Lacking(const BackupJob& job) {
    std::set<int> held(job.old.intact.begin(), job.old.intact.end());
    for (const BackupEntry& entry : job.manifest.entries)
        held.erase(entry.slot);
    return std::vector<int>(held.begin(), held.end());
}

// Where an incomplete backup ends up, said for the message: put in place when NAME held no whole
// backup and the new one holds every slot NAME held intact, kept beside NAME otherwise.
std::string PlaceIncomplete(BackupJob* job) {
    std::string saved = SlotListText(SlotsIn(job->manifest.entries));
    std::string error;
    job->manifest.complete = false;
    if (!WriteManifest(job, true, &error) || !SyncFolder(job->staging, &error)) {
        // A staging folder whose last manifest lists no template holds nothing --resume takes.
        if (!job->manifestOnDisk || job->written.empty()) {
            RemoveFolderTree(job->staging);
            return "the new backup could not be kept (" + error + "); " + OldStays(*job);
        }
        return StaysAsLastWritten(*job, error) + "; " + OldStays(*job);
    }
    if (job->old.whole)
        return job->folder + " still holds the previous whole backup; the incomplete new one (" +
               "slots " + saved + ") is kept in " + job->staging + " for backup " + job->folder +
               " --force --resume";
    std::vector<int> lacking = Lacking(*job);
    if (!lacking.empty())
        return OldStays(*job) + ", and the new one lacks " + SlotsPhrase(lacking) +
               " of it; the incomplete new one (slots " + saved + ") is kept in " + job->staging +
               ": backup " + job->folder + " --resume completes it";
    if (!PlaceBackupFolder(job->staging, job->folder, ManifestText(job->manifest), &error))
        return "the incomplete backup stays in " + job->staging + " (" + error + ")";
    return job->folder + " holds an incomplete backup (slots " + saved +
           ", marked \"complete\": false); backup " + job->folder + " --resume completes it";
}

// Stops the run after a failure already in result: the backup is kept as far as it got.
void Stop(BackupJob* job, size_t nextToGo, ActionResult* result) {
    // The fresh templates are whole files, but a template not yet read back is trusted no less
    // than before: the manifest lists them and --resume checks them against the module first.
    MarkUnread(job, nextToGo);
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

// The manifest every two seconds, so that a killed run leaves what it read; never complete.
void SaveProgress(BackupJob* job, size_t nextToGo) {
    if (ElapsedMs(job->manifestAt, PlatformTickCount()) < MANIFEST_EVERY_MS)
        return;
    job->manifestAt = PlatformTickCount();
    MarkUnread(job, nextToGo);
    job->manifest.complete = false;
    std::string ignored;
    WriteManifest(job, false, &ignored);
}

// The slots of the range that go through: those the index table marks occupied, and every slot
// it does not cover; all of them without a table.
std::vector<int> SlotsToGoThrough(const LibraryAnswers& answers, const std::vector<int>& slots) {
    std::vector<int> toGo;
    for (int slot : slots) {
        SlotReading reading;
        if (!ReadingFromIndex(answers, slot, &reading) || reading.state == SLOT_OCCUPIED)
            toGo.push_back(slot);
    }
    return toGo;
}

// A slot the index table marks occupied answered as empty: the table is not taken any more, and
// every slot of the range it called empty is gone through after those left.
void DropIndex(BackupJob* job, size_t next, int slot, int code) {
    LibraryAnswers& answers = *job->answers;
    std::set<int> going(job->toGo.begin() + static_cast<long>(next), job->toGo.end());
    std::vector<int> added;
    for (int page = job->range.first; page <= job->range.last; ++page) {
        SlotReading reading;
        if (ReadingFromIndex(answers, page, &reading) && reading.state == SLOT_EMPTY &&
            !going.count(page))
            added.push_back(page);
    }
    answers.indexedPages = 0;
    answers.indexed.clear();
    answers.notTold = "its index table marks slot " + std::to_string(slot) +
                      " occupied, and the slot answered LoadTemplate with " + CodeText(code);
    WriteErr("quorvel-cli: the module's index table is not used any more: " + answers.notTold +
             "; the " + CountOf(added.size(), "slot") + " it called empty are read too\n");
    job->toGo.insert(job->toGo.end(), added.begin(), added.end());
    std::sort(job->toGo.begin() + static_cast<long>(next), job->toGo.end());
}

// Goes through job->toGo. false with the run stopped.
bool ReadSlots(BackupJob* job, ActionResult* result) {
    SlotProgress progress =
        BeginSlotProgress("backup: reading", static_cast<int>(job->toGo.size()));
    for (size_t i = 0; i < job->toGo.size(); ++i) {
        int slot = job->toGo[i];
        SlotReading indexed;
        bool fromIndex = ReadingFromIndex(*job->answers, slot, &indexed);
        SlotReading reading;
        bool read = ReadSlotState(slot, job->answers, &reading, result);
        if (read && reading.state == SLOT_OCCUPIED)
            read = SaveSlot(slot, job, result);
        if (!read) {
            EndSlotProgress(progress);
            Stop(job, i, result);
            return false;
        }
        if (fromIndex && (reading.state == SLOT_EMPTY || reading.state == SLOT_UNSETTLED)) {
            DropIndex(job, i + 1, slot, reading.code);
            progress.total = static_cast<int>(job->toGo.size());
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
bool SettleUnknown(BackupJob* job, ActionResult* result) {
    std::vector<int> late;
    if (!SettleSlots(&job->unknown, job->answers, &late, result)) {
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
    // Every template read is listed before the read-back, so that a run killed in it leaves a
    // backup --resume takes up (and checks); it is not complete before the read-back ends.
    MarkUnread(job, job->toGo.size());
    job->manifest.complete = false;
    std::string ignored;
    WriteManifest(job, false, &ignored);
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
            RemoveFolderTree(InFolder(job->staging, SlotFileName(item.slot)));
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
// checksums (a file that does not check out is read again), then against the module. A staged
// backup that is complete (a run stopped before it was put in place) needs only its place:
// *placeOnly.
bool TakeUpResume(BackupJob* job, SlotRange* range, std::vector<BackupTemplate>* have,
                  bool* placeOnly, ActionResult* result) {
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
    if (read.complete && dropped.empty() && source == job->staging) {
        job->manifest = read;
        *placeOnly = true;
        return true;
    }
    if (read.complete && dropped.empty()) {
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
        job->manifestOnDisk = true;
        job->written = read.entries;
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

// A complete backup that a stopped run left beside the folder, put in place.
void PlaceStaged(BackupJob* job, ActionResult* result) {
    std::string error;
    std::vector<int> slots = SlotsIn(job->manifest.entries);
    std::vector<unsigned char> text;
    if (!ReadWholeFile(InFolder(job->staging, MANIFEST_NAME), MANIFEST_SIZE_LIMIT, &text, &error) ||
        !SyncFolder(job->staging, &error) ||
        !PlaceBackupFolder(job->staging, job->folder, std::string(text.begin(), text.end()),
                           &error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message =
            error + "; the whole backup stays in " + job->staging + "; " + OldStays(*job);
        return;
    }
    result->hasSlots = true;
    result->slots = slots;
    result->message = "put the whole backup of " + CountOf(slots.size(), "template") + " (" +
                      SlotsPhrase(slots) + ") in place in " + job->folder +
                      ": a run had stopped before it could";
}

// The slots a resumed backup goes through: the unread ones within the range, and those it held
// that the module no longer holds alike. false with the run stopped.
bool ResumeSlots(BackupJob* job, const std::vector<BackupTemplate>& have, ActionResult* result) {
    std::vector<int> unread;
    for (const auto& range : job->manifest.unread) {
        for (int slot = range.first; slot <= range.second; ++slot) {
            if (slot >= job->range.first && slot <= job->range.last)
                unread.push_back(slot);
        }
    }
    job->toGo = SlotsToGoThrough(*job->answers, unread);
    std::vector<int> again;
    if (!CheckHeld(have, job, &again, result)) {
        Stop(job, 0, result);
        return false;
    }
    job->toGo.insert(job->toGo.end(), again.begin(), again.end());
    std::sort(job->toGo.begin(), job->toGo.end());
    job->toGo.erase(std::unique(job->toGo.begin(), job->toGo.end()), job->toGo.end());
    job->resumeNote += ": " + CountOf(job->manifest.entries.size(), "template") +
                       " there already and alike in the module, " +
                       CountOf(job->toGo.size(), "slot") + " gone through again";
    return true;
}

// A new backup's staging folder, with a first manifest that lists nothing yet. false with the
// result filled.
bool BeginStaging(BackupJob* job, const SlotRange& asked, ActionResult* result) {
    std::string error;
    // The request made sure that a staging folder left here holds no template.
    if (StagedTemplateCount(job->staging) == 0)
        RemoveFolderTree(job->staging);
    if (!MakeFolder(job->staging, &error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return false;
    }
    job->manifest.rangeGiven = asked.given;
    job->manifest.first = job->range.first;
    job->manifest.last = job->range.last;
    std::vector<int> slots;
    for (int slot = job->range.first; slot <= job->range.last; ++slot)
        slots.push_back(slot);
    job->toGo = SlotsToGoThrough(*job->answers, slots);
    MarkUnread(job, 0);
    job->manifest.complete = false;
    if (!WriteManifest(job, false, &error)) {
        RemoveFolderTree(job->staging);
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error + "; nothing was read; " + OldStays(*job);
        return false;
    }
    return true;
}

// The end of a run that read every slot: complete, or incomplete and kept as far as it got.
void Finish(BackupJob* job, ActionResult* result) {
    const LibraryAnswers& answers = *job->answers;
    MarkUnread(job, job->toGo.size());
    result->hasSlots = true;
    result->slots = SlotsIn(job->manifest.entries);
    result->hasUnreadable = true;
    result->unreadable = job->manifest.unreadable;
    std::string saved = "saved " + CountOf(job->manifest.entries.size(), "template") + " (" +
                        SlotsPhrase(result->slots) + ") to " + job->folder +
                        ", each read twice and alike";
    if (!job->resumeNote.empty())
        saved += " (" + job->resumeNote + ")";
    if (!job->manifest.complete) {
        std::vector<std::string> why;
        if (!job->unknown.empty())
            why.push_back(UnreadableText(job->unknown, answers.emptyCode));
        if (answers.sizeFrom == SIZE_FROM_SEARCH)
            why.push_back(SearchedEndText(answers));
        std::string reasons;
        for (const std::string& reason : why)
            reasons += (reasons.empty() ? "" : "; and ") + reason;
        result->exitCode = CLI_EXIT_REFUSED;
        result->message =
            saved + "; but " + reasons + ": the backup is incomplete; " + PlaceIncomplete(job);
        return;
    }
    std::string error;
    std::string text = ManifestText(job->manifest);
    bool whole = WriteManifest(job, true, &error);
    if (!whole || !SyncFolder(job->staging, &error) ||
        !PlaceBackupFolder(job->staging, job->folder, text, &error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        std::string kept;
        if (whole)
            kept = "the new backup, whole, stays in " + job->staging + ": backup " + job->folder +
                   " --resume" + (job->old.whole ? " --force" : "") + " puts it in place";
        else if (job->written.empty())
            kept = "the new backup could not be kept";
        else
            kept = StaysAsLastWritten(*job, error);
        if (!whole && job->written.empty())
            RemoveFolderTree(job->staging);
        result->message = error + "; " + SlotsPhrase(result->slots) + " were read; " + kept + "; " +
                          OldStays(*job);
        return;
    }
    result->message = saved;
}

}  // namespace

void RunBackup(const SlotRange& asked, const std::string& folder, bool resume,
               ActionResult* result) {
    result->folder = folder;
    BackupJob job;
    job.folder = folder;
    job.staging = StagingFolderOf(folder);
    job.old = HoldingsOf(folder);

    SlotRange range = asked;
    std::vector<BackupTemplate> have;
    bool placeOnly = false;
    if (resume && !TakeUpResume(&job, &range, &have, &placeOnly, result))
        return;
    if (placeOnly) {
        PlaceStaged(&job, result);
        return;
    }
    LibraryAnswers answers;
    job.answers = &answers;
    if (!ResolveSlotRange(range, &job.range, &answers, true, result))
        return;
    job.manifest.librarySize = answers.size;
    job.manifest.librarySizeFrom = SizeSourceName(answers.sizeFrom);
    result->librarySizeFrom = job.manifest.librarySizeFrom;
    job.manifest.created = UtcTimestamp();
    job.manifest.port = result->port;
    job.manifest.baudRate = result->baudRate;
    if (!resume && !BeginStaging(&job, range, result))
        return;
    if (resume && !ResumeSlots(&job, have, result))
        return;
    job.manifestAt = PlatformTickCount();

    if (!ReadSlots(&job, result) || !SettleUnknown(&job, result) || !ReadBack(&job, result))
        return;
    Finish(&job, result);
}
