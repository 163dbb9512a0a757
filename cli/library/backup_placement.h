#pragma once
// Putting a new backup in place of its folder NAME, and finishing what a run stopped in the middle
// of that left behind.
//
// The new backup is built in .NAME.quorvel-new beside NAME. To put it in place, the old NAME first
// gets a mark (.quorvel-replaced) that names the new backup by the SHA-256 of its manifest; then
// the two folders exchange names in one step where the system can (Linux renameat2), or else NAME
// is renamed aside as .NAME.quorvel-old and the new one renamed to NAME; the old one is removed
// last. So a folder is removed only while it carries the mark of the backup that NAME holds, and
// whatever a stop leaves is told apart by the next run: a set-aside folder that the mark ties to
// NAME's backup, or an old folder left at the new one's name after the exchange, is what a
// finished run would have removed; a set-aside folder without such a mark (NAME made again by hand
// meanwhile) is never removed.
#include <string>

// The mark's name inside a folder.
extern const char* const REPLACED_MARK_NAME;  // ".quorvel-replaced"

// Where the two renames set NAME aside: ".NAME.quorvel-old" beside it.
std::string SetAsideFolderOf(const std::string& folder);

// Puts staging, whose manifest.json holds manifestText, in place of folder as above. false with a
// message; folder then holds what it held (its mark taken off again) and staging stays.
bool PlaceBackupFolder(const std::string& staging, const std::string& folder,
                       const std::string& manifestText, std::string* error);

// What a run stopped while putting a backup in place of folder left behind, finished: a folder
// missing while its previous backup lies set aside is renamed back; a set-aside folder, or one at
// the staging name, that carries the mark of the backup folder holds now is removed. Each step is
// said on the error stream. false with a message when a step cannot be done.
bool FinishStoppedPlacement(const std::string& folder, std::string* error);

// True when folder carries the mark of the backup whose manifest lies in other.
bool MarkedAsReplacedBy(const std::string& folder, const std::string& other);

// Tests: false puts every backup in place by the two renames, as a system without the exchange
// does.
void AllowFolderExchange(bool allowed);
