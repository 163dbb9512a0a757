/*
 * Decides whether a folder may take a backup, what a folder or its staging neighbour already
 * holds, and which templates a restore takes from a backup folder. Template files are known only
 * by the name pattern that SlotOfFileName parses, and every other check builds on it.
 * CheckBackupFolder runs the checks in a fixed order: the name, then FinishStoppedPlacement, then
 * the set-aside and staging checks, then every entry of the folder, and last the rules for
 * --resume or for an existing manifest. ReadBackupToRestore also calls FinishStoppedPlacement
 * before it reads, so a half-done placement is settled before either path looks at the folder.
 */
#include "cli/library/backup_folder.h"

#include <algorithm>
#include <cstdlib>

#include "cli/output/cli_output.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_placement.h"
#include "cli/library/library_scan.h"

namespace {

// The slot of a template file's name ("slot-00042.tpl"), or -1 for any other name.
int SlotOfFileName(const std::string& name) {
    // The name is "slot-" (5 characters), five digits, then ".tpl" (4 characters), 14 in all. The
    // digits are checked before atoi, so atoi never sees a sign, a space or a short field:
    // "slot-00042.tpl" gives 42, while "slot-+0042.tpl" gives -1.
    if (name.size() != 14 || name.compare(0, 5, "slot-") != 0 || name.compare(10, 4, ".tpl") != 0 ||
        name.substr(5, 5).find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int slot = std::atoi(name.substr(5, 5).c_str());
    // Five digits reach 99999, so a well-formed name past HIGHEST_SLOT is refused as well.
    return slot <= HIGHEST_SLOT ? slot : -1;
}

// The sorted slots of the template file names in folder, judged by name alone without reading any
// file; the list is empty when folder is not a folder or cannot be listed.
std::vector<int> SlotFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<int> slots;
    std::string ignored;
    if (!IsFolder(folder) || !ListFolder(folder, &names, &ignored))
        return slots;
    for (const std::string& name : names) {
        int slot = SlotOfFileName(name);
        if (slot >= 0)
            slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end());
    return slots;
}

// The backup folder's name, checked: a name of its own, no link, no file, a parent that takes a
// new folder.
bool CheckFolderName(const std::string& folder, std::string* error) {
    std::string name = LastNameOf(folder);
    // "." and ".." name a folder through its relation to another one, so they give no name of its
    // own for the staging name beside it.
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
    return CheckReportFolder(ParentOf(folder), error);
}

// A previous backup set aside that no run may remove (folder was made again meanwhile): a new
// backup cannot be put in place until it is dealt with.
bool CheckNothingSetAside(const std::string& folder, std::string* error) {
    std::string aside = SetAsideFolderOf(folder);
    // Only a folder at the set-aside name blocks the run; a file of that name does not.
    if (!IsFolder(aside))
        return true;
    *error = "a previous backup of " + folder + " lies set aside in " + aside +
             " (a run stopped while putting a new backup in place), and " + folder +
             " was made again since; rename " + aside + " back to " + folder +
             ", or move it away, before a new backup goes in place";
    return false;
}

// backup without --resume beside a backup that stopped half-way: that one is never removed.
bool CheckNothingStaged(const std::string& folder, bool folderWhole, std::string* error) {
    std::string staging = StagingFolderOf(folder);
    // The count is 0 for a staging folder with no manifest or one that does not read, so such a
    // folder does not block a new run; BeginStaging in backup_action.cpp removes it.
    int staged = StagedTemplateCount(staging);
    if (staged == 0)
        return true;
    *error = "a backup of " + folder + " that stopped half-way lies in " + staging + " (" +
             CountOf(static_cast<size_t>(staged), "template") + "): backup " + folder +
             " --resume" + (folderWhole ? " --force" : "") +
             " completes it and puts it in place; or remove " + staging + " to start anew";
    return false;
}

// --resume: what it goes on from, and whether it may replace what folder holds.
bool CheckResume(const std::string& folder, bool force, const FolderHoldings& held,
                 std::string* error) {
    std::string staging = StagingFolderOf(folder);
    // A staging folder with a manifest is what --resume goes on from, ahead of anything folder
    // holds.
    if (IsFolder(staging) && PathExists(InFolder(staging, MANIFEST_NAME))) {
        // A whole backup in folder is replaced with --force, or where it carries the mark of the
        // staged one (a run stopped while putting that one in place).
        if (!held.whole || force || MarkedAsReplacedBy(folder, staging))
            return true;
        *error = folder + " holds a complete backup; add --force to let --resume replace it with " +
                 "the one in " + staging + ", or leave --resume out";
        return false;
    }
    // With nothing staged, --resume goes on from folder itself, which must exist and must not
    // already be whole.
    if (!PathExists(folder)) {
        *error = folder + " holds no backup to resume";
        return false;
    }
    if (held.whole) {
        *error = folder + " holds a complete backup; nothing to resume";
        return false;
    }
    return true;
}

}  // namespace

std::string StagingFolderOf(const std::string& target) {
    return NameBeside(target, ".quorvel-new");
}

bool IsBackupFileName(const std::string& name) {
    // A temporary name strips down to the name it stands for: ".slot-00042.tpl.Ab12Cd" has 22
    // characters, base[15] is '.', and substr(1, 14) gives "slot-00042.tpl".
    std::string base = name;
    // A temporary name: "." + the name + "." + six characters.
    if (base.size() > 8 && base[0] == '.' && base[base.size() - 7] == '.')
        base = base.substr(1, base.size() - 8);
    // The mark of a folder that a new backup replaces (backup_placement.h).
    if (base == REPLACED_MARK_NAME)
        return true;
    // manifest.json.partial: the temporary name earlier versions wrote the manifest under.
    if (base == MANIFEST_NAME || name == std::string(MANIFEST_NAME) + ".partial")
        return true;
    // The stripped name counts as a backup file when it is a template name as well.
    return SlotOfFileName(base) >= 0;
}

FolderHoldings HoldingsOf(const std::string& folder) {
    FolderHoldings held;
    if (!IsFolder(folder))
        return held;
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::vector<int> dropped;
    std::string ignored;
    // whole needs the manifest's own "complete" mark and no dropped file; intact lists only the
    // templates that ReadBackupFolder returned.
    if (PathExists(InFolder(folder, MANIFEST_NAME)) &&
        ReadBackupFolder(folder, &manifest, &templates, &ignored, &dropped)) {
        held.whole = manifest.complete && dropped.empty();
        for (const BackupTemplate& item : templates)
            held.intact.push_back(item.slot);
        std::sort(held.intact.begin(), held.intact.end());
        return held;
    }
    // Without a readable manifest, every file named like a template counts as intact, though none
    // of them has been checked.
    held.intact = SlotFilesIn(folder);
    return held;
}

int StagedTemplateCount(const std::string& staging) {
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::vector<int> dropped;
    std::string ignored;
    // Any failure to find or read the staged backup counts as no template at all.
    if (!IsFolder(staging) || !PathExists(InFolder(staging, MANIFEST_NAME)) ||
        !ReadBackupFolder(staging, &manifest, &templates, &ignored, &dropped))
        return 0;
    return static_cast<int>(templates.size());
}

bool CheckBackupFolder(const std::string& folder, bool force, bool resume, std::string* error) {
    if (!CheckFolderName(folder, error) || !FinishStoppedPlacement(folder, error))
        return false;
    // The set-aside check applies only once folder exists again beside the set-aside one.
    if (PathExists(folder) && !CheckNothingSetAside(folder, error))
        return false;
    FolderHoldings held = HoldingsOf(folder);
    // --resume takes up the staged backup itself, so it is not refused for lying there.
    if (!resume && !CheckNothingStaged(folder, held.whole, error))
        return false;
    // A single entry that is not a backup file refuses the folder, since a placement replaces the
    // folder whole and would lose that entry.
    if (PathExists(folder)) {
        std::vector<std::string> names;
        if (!ListFolder(folder, &names, error))
            return false;
        for (const std::string& entry : names) {
            if (!IsBackupFileName(entry)) {
                *error = folder + " holds " + entry +
                         ", which is not part of a backup; give a new or empty folder (a backup "
                         "folder is replaced whole)";
                return false;
            }
        }
    }
    if (resume)
        return CheckResume(folder, force, held, error);
    // An empty folder, a folder without a manifest, or --force lets the run go on; what remains
    // only picks the message for the refusal.
    if (!PathExists(InFolder(folder, MANIFEST_NAME)) || force)
        return true;
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::string reason;
    // The reason ReadBackupFolder gives is not used; a manifest that does not read gets the same
    // message as a complete one.
    if (ReadBackupFolder(folder, &manifest, &templates, &reason) && !manifest.complete)
        *error = folder + " holds an incomplete backup; add --resume to complete it, or --force " +
                 "to replace it";
    else
        *error = folder + " holds a backup already (" + MANIFEST_NAME +
                 "); add --force to replace it, or give another folder";
    return false;
}

bool ReadBackupToRestore(const std::string& folder, const SlotRange& slots,
                         BackupManifest* manifest, std::vector<BackupTemplate>* templates,
                         std::string* error) {
    if (!FinishStoppedPlacement(folder, error))
        return false;
    std::string staging = StagingFolderOf(folder);
    bool staged = IsFolder(staging) && PathExists(InFolder(staging, MANIFEST_NAME));
    std::vector<BackupTemplate> all;
    if (!ReadBackupFolder(folder, manifest, &all, error)) {
        // The hint about the staged backup is added only when folder lacks a manifest and a staged
        // one exists.
        if (!PathExists(InFolder(folder, MANIFEST_NAME)) && staged)
            *error += "; a backup that stopped half-way lies in " + staging + ": backup " + folder +
                      " --resume completes it";
        return false;
    }
    // The restore still reads from folder and only warns that a whole staged backup is waiting
    // there.
    if (staged && MarkedAsReplacedBy(folder, staging))
        WriteErr("quorvel-cli: a newer backup of " + folder + " waits whole in " + staging +
                 " (a run stopped before it was put in place): backup " + folder +
                 " --resume puts it in place; restoring from " + folder + "\n");
    // Only slots within slots.first to slots.last are taken, whether or not --slots was given.
    for (const BackupTemplate& item : all) {
        if (item.slot >= slots.first && item.slot <= slots.last)
            templates->push_back(item);
    }
    // A backup that holds no slot in the range is an error rather than a restore that does
    // nothing.
    if (templates->empty()) {
        *error = folder + ": the backup holds no slot" + (slots.given ? " within --slots" : "") +
                 "; nothing to restore";
        return false;
    }
    return true;
}
