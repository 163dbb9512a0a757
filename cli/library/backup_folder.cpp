#include "cli/library/backup_folder.h"

#include "cli/output/cli_output.h"
#include "cli/files/cli_files.h"

std::string StagingFolderOf(const std::string& target) {
    return InFolder(ParentOf(target), "." + LastNameOf(target) + ".quorvel-new");
}

bool IsBackupFileName(const std::string& name) {
    std::string base = name;
    // A temporary name: "." + the name + "." + six characters.
    if (base.size() > 8 && base[0] == '.' && base[base.size() - 7] == '.')
        base = base.substr(1, base.size() - 8);
    // manifest.json.partial: the temporary name earlier versions wrote the manifest under.
    if (base == MANIFEST_NAME || name == std::string(MANIFEST_NAME) + ".partial")
        return true;
    return base.size() == 14 && base.compare(0, 5, "slot-") == 0 &&
           base.compare(10, 4, ".tpl") == 0 &&
           base.substr(5, 5).find_first_not_of("0123456789") == std::string::npos;
}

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

bool HoldsStagedBackup(const std::string& folder) {
    std::string staging = StagingFolderOf(folder);
    return IsFolder(staging) && PathExists(InFolder(staging, MANIFEST_NAME));
}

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

bool ReadBackupToRestore(const std::string& folder, const SlotRange& slots,
                         BackupManifest* manifest, std::vector<BackupTemplate>* templates,
                         std::string* error) {
    std::vector<BackupTemplate> all;
    if (!PutBackStoppedBackup(folder, error))
        return false;
    if (!ReadBackupFolder(folder, manifest, &all, error)) {
        if (!PathExists(InFolder(folder, MANIFEST_NAME)) && HoldsStagedBackup(folder))
            *error += "; a backup that stopped half-way lies in " + StagingFolderOf(folder) +
                      ": backup " + folder + " --resume completes it";
        return false;
    }
    for (const BackupTemplate& item : all) {
        if (item.slot >= slots.first && item.slot <= slots.last)
            templates->push_back(item);
    }
    if (templates->empty()) {
        *error = folder + ": the backup holds no slot" + (slots.given ? " within --slots" : "") +
                 "; nothing to restore";
        return false;
    }
    return true;
}
