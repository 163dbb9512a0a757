#pragma once
// The rules for a backup folder, checked before anything is sent: what backup may build beside
// it and put in its place, and what restore reads from it. What a stopped run left is finished
// first (backup_placement.h), and every folder state a stop can leave names the one command that
// completes it.
#include <string>
#include <vector>

#include "cli/library/backup_manifest.h"
#include "cli/library/slot_range.h"

// What a backup folder holds intact: the slots whose files check out against a manifest this
// program reads (whole: complete, and every file checks out), or, where the manifest cannot be
// read (damaged, another format), every slot file in it, taken on trust.
struct FolderHoldings {
    bool whole = false;
    std::vector<int> intact;
};
FolderHoldings HoldingsOf(const std::string& folder);

// The templates a staging folder beside a backup folder holds: those its manifest lists and whose
// files check out (what --resume would go on from); 0 without a manifest this program reads.
int StagedTemplateCount(const std::string& staging);

// The backup folder: a new one beside which the backup can be built, or one that holds a backup
// and nothing else (replaced only with --force; with --resume, completed). A backup that stopped
// half-way beside it is never removed: a backup without --resume is refused and pointed to it.
// false with a message.
bool CheckBackupFolder(const std::string& folder, bool force, bool resume, std::string* error);

// The backup in folder, every file checked, keeping the slots within slots. false with a message
// that names what completes a backup that stopped half-way beside it.
bool ReadRestoreFolder(const std::string& folder, const SlotRange& slots, BackupManifest* manifest,
                       std::vector<BackupTemplate>* templates, std::string* error);
