#pragma once
// The rules of a backup folder on disk. A backup is built in a staging folder beside its folder
// and put in place whole (PutFolderInPlace); these say what may be taken as a backup folder, where
// a backup that stopped half-way waits, and how the previous backup that a stopped run left set
// aside is put back. Every run that takes a backup folder goes through them before the port is
// touched.
#include <string>
#include <vector>

#include "cli/library/backup_manifest.h"
#include "cli/library/slot_range.h"

// The folder a backup of target is built in, beside it: ".NAME.quorvel-new".
std::string StagingFolderOf(const std::string& target);
// True for the names a backup folder holds: manifest.json, slot-NNNNN.tpl, and the temporary
// names of files being written (".manifest.json.XXXXXX", ".slot-NNNNN.tpl.XXXXXX").
bool IsBackupFileName(const std::string& name);

// A run stopped between the two renames that put a new backup in place (where the system cannot
// exchange two folder names) leaves the folder missing and its previous backup, whole, set aside
// beside it: this puts it back, and says so on the error output. false with a message when it
// cannot.
bool PutBackStoppedBackup(const std::string& folder, std::string* error);

// True when a backup stopped half-way waits beside the folder for --resume.
bool HoldsStagedBackup(const std::string& folder);

// The folder a backup is to be written to: a new one beside which the backup can be built, or one
// that holds a backup and nothing else (replaced only with force; with resume, completed). false
// with a message that says what to give instead.
bool CheckBackupFolder(const std::string& folder, bool force, bool resume, std::string* error);

// The backup a restore sends, from folder (put back first if a stopped run set it aside): every
// file checked, the slots within slots kept. false with a message, which points to a backup that
// stopped half-way beside the folder, or says that none of its slots lies within slots.
bool ReadBackupToRestore(const std::string& folder, const SlotRange& slots,
                         BackupManifest* manifest, std::vector<BackupTemplate>* templates,
                         std::string* error);
