/*
 * Puts a staged backup in place of its folder, and clears away what an interrupted placement left.
 * Before anything moves, the old folder gets a mark file holding the SHA-256 of the new manifest
 * text. MarkedAsReplacedBy compares a mark with the hash of the manifest now in another folder,
 * and RemoveReplacedFolder is called only on folders tied this way. PlaceBackupFolder tries a
 * one-step name exchange, or else two renames, and takes the mark off again on each failure it can
 * undo. FinishStoppedPlacement reads the same names and marks to rename back or remove what a stop
 * left.
 */
#include "cli/library/backup_placement.h"

#include <atomic>
#include <vector>

#include "cli/output/cli_output.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_folder.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/sha256.h"

const char* const REPLACED_MARK_NAME = ".quorvel-replaced";

namespace {

// Process-wide switch, true by default; while false, PlaceBackupFolder never tries the exchange.
std::atomic<bool> exchangeAllowed{true};

// A mark holds 64 hex digits and a newline, well under this limit.
enum { MARK_LIMIT = 256 };

// Hashes the exact text. A manifest read back tie only if its bytes are unchanged, so even a
// whitespace edit to manifest.json breaks the tie.
std::string ManifestHash(const std::string& manifestText) {
    return Sha256Hex(reinterpret_cast<const unsigned char*>(manifestText.data()),
                     manifestText.size());
}

// The hash of the manifest in folder; "" when it has none that can be read.
std::string ManifestHashIn(const std::string& folder) {
    std::vector<unsigned char> text;
    std::string ignored;
    // Callers treat "" as no match, both for a missing folder and for an unreadable manifest.
    if (!IsFolder(folder) ||
        !ReadWholeFile(InFolder(folder, MANIFEST_NAME), MANIFEST_SIZE_LIMIT, &text, &ignored))
        return "";
    return ManifestHash(std::string(text.begin(), text.end()));
}

void TakeMarkOff(const std::string& folder) {
    RemoveFolderTree(InFolder(folder, REPLACED_MARK_NAME));
}

// Removes a folder that carries the mark of the backup that replaced it, the mark last: a folder
// that cannot be removed whole (a file in it held open elsewhere, on Windows) keeps its mark, so
// that the next run still knows it for what it is.
void RemoveReplacedFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::string ignored;
    // If the folder cannot be listed, nothing is removed.
    if (!ListFolder(folder, &names, &ignored))
        return;
    for (const std::string& name : names) {
        if (name != REPLACED_MARK_NAME)
            RemoveFolderTree(InFolder(folder, name));
    }
    // At most one name left means only the mark, or nothing, remains. If a file could not be
    // removed, two names remain and the folder stays with its mark.
    if (ListFolder(folder, &names, &ignored) && names.size() <= 1)
        RemoveFolderTree(folder);
}

}  // namespace

std::string SetAsideFolderOf(const std::string& folder) {
    return NameBeside(folder, ".quorvel-old");
}

void AllowFolderExchange(bool allowed) {
    exchangeAllowed = allowed;
}

bool MarkedAsReplacedBy(const std::string& folder, const std::string& other) {
    std::vector<unsigned char> mark;
    std::string ignored;
    if (!IsFolder(folder) ||
        !ReadWholeFile(InFolder(folder, REPLACED_MARK_NAME), MARK_LIMIT, &mark, &ignored))
        return false;
    std::string named(mark.begin(), mark.end());
    // Trailing CR and LF are stripped, so a mark saved with CRLF line ends still matches.
    while (!named.empty() && (named.back() == '\n' || named.back() == '\r'))
        named.pop_back();
    std::string hash = ManifestHashIn(other);
    // An empty hash never matches, not even an empty mark.
    return !hash.empty() && named == hash;
}

bool PlaceBackupFolder(const std::string& staging, const std::string& folder,
                       const std::string& manifestText, std::string* error) {
    std::string parent = ParentOf(folder);
    // With no old folder, there is nothing to mark: one rename places the backup.
    if (!PathExists(folder)) {
        if (!RenamePath(staging, folder, error))
            return false;
        SyncFolderNames(parent);
        return true;
    }
    // The old folder names what replaces it before anything moves.
    std::string mark = ManifestHash(manifestText) + "\n";
    if (!ReplaceTextFile(InFolder(folder, REPLACED_MARK_NAME), mark, error, true))
        return false;
    FolderExchange exchange = EXCHANGE_UNSUPPORTED;
    // Exchange is attempted only when allowed; otherwise the two-rename path below is taken.
    if (exchangeAllowed)
        exchange = ExchangeFolderNames(staging, folder, error);
    if (exchange == FOLDERS_EXCHANGED) {
        // The parent's names are synced before removal starts and again after it.
        SyncFolderNames(parent);
        // The old backup, marked, now lies at the staging name.
        RemoveReplacedFolder(staging);
        SyncFolderNames(parent);
        return true;
    }
    // Nothing moved, so taking the mark off leaves folder as it was.
    if (exchange == EXCHANGE_FAILED) {
        TakeMarkOff(folder);
        return false;
    }
    std::string aside = SetAsideFolderOf(folder);
    // An existing set-aside folder blocks the placement and is never overwritten.
    if (PathExists(aside)) {
        TakeMarkOff(folder);
        *error = "cannot put the new backup in place of " + folder +
                 ": a previous backup lies set " + "aside in " + aside +
                 ", which is never removed while " + folder +
                 " does not hold the backup that replaced it; rename it back to " + folder +
                 " or move it away";
        return false;
    }
    if (!RenamePath(folder, aside, error)) {
        TakeMarkOff(folder);
        return false;
    }
    // If the second rename fails, the old backup is renamed back. Its mark comes off only when
    // that rename back succeeds.
    if (!RenamePath(staging, folder, error)) {
        std::string ignored;
        if (RenamePath(aside, folder, &ignored))
            TakeMarkOff(folder);
        return false;
    }
    SyncFolderNames(parent);
    RemoveReplacedFolder(aside);
    SyncFolderNames(parent);
    return true;
}

bool FinishStoppedPlacement(const std::string& folder, std::string* error) {
    std::string aside = SetAsideFolderOf(folder);
    std::string staging = StagingFolderOf(folder);
    // The folder is missing while the set-aside one exists: a stop came between the two renames,
    // and the old backup is renamed back.
    if (IsFolder(aside) && !PathExists(folder)) {
        std::string reason;
        if (!RenamePath(aside, folder, &reason)) {
            *error = folder + " is missing: a run stopped while putting a new backup in place, " +
                     "and the previous backup lies whole in " + aside + ", which " + reason;
            return false;
        }
        SyncFolderNames(ParentOf(folder));
        WriteErr("quorvel-cli: " + folder + " was missing: a run stopped while putting a new " +
                 "backup in place had set the previous one aside as " + aside + "; it is back in " +
                 folder + "\n");
    } else if (MarkedAsReplacedBy(aside, folder)) {
        RemoveReplacedFolder(aside);
        WriteErr("quorvel-cli: removed " + aside + ", the previous backup of " + folder +
                 " that a run stopped just after putting the new one in place had left\n");
    }
    // Checked separately from the set-aside folder. A staging folder without a matching mark, such
    // as a half-built backup, is left alone.
    if (MarkedAsReplacedBy(staging, folder)) {
        RemoveReplacedFolder(staging);
        WriteErr("quorvel-cli: removed " + staging + ", the previous backup of " + folder +
                 " that a run stopped just after putting the new one in place had left\n");
    }
    // Reached whether or not anything was found; false comes only from a failed rename back.
    return true;
}
