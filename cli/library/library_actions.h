#pragma once
// The library actions: the occupied slots, a backup into a folder, a restore from one. Each runs
// on a port that is open and logged in, and fills the run's result.
#include <string>
#include <vector>

#include "cli/result/action_result.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/slot_range.h"

void RunList(const SlotRange& asked, ActionResult* result);
// Saves the slots of asked into folder, which the request has checked; with resume, completes the
// incomplete backup there (or beside it) instead.
void RunBackup(const SlotRange& asked, const std::string& folder, bool resume,
               ActionResult* result);
// Writes templates back from folder; a slot that holds a template already is overwritten only
// with force.
void RunRestore(const std::vector<BackupTemplate>& templates, const BackupManifest& manifest,
                const std::string& folder, bool force, ActionResult* result);
