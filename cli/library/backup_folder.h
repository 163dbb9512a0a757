#pragma once
// The rules of a backup folder on disk, checked before the port is touched: what may be taken as a
// backup folder, where a backup that stopped half-way waits, what backup may build beside it and
// put in its place (backup_placement.h), and what restore reads from it. What a stopped run left
// is finished first, and every folder state a stop can leave names the one command that completes
// it.
#include <string>
#include <vector>

#include "cli/library/backup_manifest.h"
#include "cli/library/slot_range.h"

// The folder a backup of target is built in, beside it: ".NAME.quorvel-new" (shortened as
// NameBeside does when too long).
std::string StagingFolderOf(const std::string& target);
// True for the names a backup folder holds: manifest.json, slot-NNNNN.tpl, the mark of a folder
// being replaced (.quorvel-replaced), and the temporary names of files being written
// (".manifest.json.XXXXXX", ".slot-NNNNN.tpl.XXXXXX").
bool IsBackupFileName(const std::string& name);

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
bool ReadBackupToRestore(const std::string& folder, const SlotRange& slots,
                         BackupManifest* manifest, std::vector<BackupTemplate>* templates,
                         std::string* error);
