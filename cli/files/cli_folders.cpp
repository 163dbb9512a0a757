// The folders of quorvel-cli, written once for every system over the calls of file_backend.h:
// made, listed, synced, removed, and a whole folder put in place of another.
#include "cli/files/cli_files.h"
#include "cli/files/file_backend.h"

using namespace file_backend;

bool MakeFolder(const std::string& folder, std::string* error) {
    if (SystemError code = CreateFolder(folder)) {
        *error = "cannot create the folder " + folder + ": " + Reason(code);
        return false;
    }
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* names, std::string* error) {
    if (SystemError code = ListNames(folder, names)) {
        *error = "cannot read the folder " + folder + ": " + Reason(code);
        return false;
    }
    return true;
}

void RemoveFolderTree(const std::string& folder) {
    PathKind kind = KindAt(folder, false);
    if (kind == PathKind::Missing)
        return;
    // A link, to a folder or not, is removed itself, never followed.
    if (kind != PathKind::Folder) {
        RemoveEntry(folder);
        return;
    }
    std::vector<std::string> names;
    std::string ignored;
    if (ListFolder(folder, &names, &ignored)) {
        for (const std::string& name : names)
            RemoveFolderTree(InFolder(folder, name));
    }
    RemoveEmptyFolder(folder);
}

bool SyncFolder(const std::string& folder, std::string* error) {
    std::vector<std::string> names;
    if (!ListFolder(folder, &names, error))
        return false;
    std::string path = folder;
    SystemError code = 0;
    for (const std::string& name : names) {
        path = InFolder(folder, name);
        if (KindAt(path, false) == PathKind::File && (code = SyncPath(path, false)) != 0)
            break;
    }
    if (code == 0) {
        path = folder;
        code = SyncPath(folder, true);
    }
    if (code != 0) {
        *error = "cannot sync " + path + " to the disk: " + Reason(code);
        return false;
    }
    return true;
}

std::string SetAsideFolderOf(const std::string& target) {
    return InFolder(ParentOf(target), "." + LastNameOf(target) + ".quorvel-old");
}

namespace {

// Where the system cannot exchange two folder names: the old one aside, then the new one in
// place. A run stopped between the two renames leaves target missing and the old folder aside,
// whole; PutBackSetAsideFolder, which every later run calls first, renames it back.
bool PutFolderInPlaceByTwoRenames(const std::string& staging, const std::string& target,
                                  std::string* error) {
    std::string aside = SetAsideFolderOf(target);
    RemoveFolderTree(aside);
    if (SystemError code = Rename(target, aside, false)) {
        *error = "cannot rename " + target + " aside: " + Reason(code);
        return false;
    }
    if (SystemError code = Rename(staging, target, false)) {
        Rename(aside, target, false);
        *error = "cannot rename " + staging + " to " + target + ": " + Reason(code);
        return false;
    }
    RemoveFolderTree(aside);
    return true;
}

}  // namespace

bool PutFolderInPlace(const std::string& staging, const std::string& target, std::string* error) {
    if (!PathExists(target)) {
        if (SystemError code = Rename(staging, target, false)) {
            *error = "cannot rename " + staging + " to " + target + ": " + Reason(code);
            return false;
        }
    } else {
        // One step where the system has it: at every moment target names the old folder or the
        // new one, and the old one is left under the staging name to be removed.
        bool unsupported = false;
        if (SystemError code = ExchangeNames(staging, target, &unsupported)) {
            *error = "cannot put " + staging + " in place of " + target + ": " + Reason(code);
            return false;
        }
        if (!unsupported)
            RemoveFolderTree(staging);
        else if (!PutFolderInPlaceByTwoRenames(staging, target, error))
            return false;
    }
    SyncPath(ParentOf(target), true);
    return true;
}

bool PutBackSetAsideFolder(const std::string& target, bool* putBack, std::string* error) {
    *putBack = false;
    std::string aside = SetAsideFolderOf(target);
    if (PathExists(target) || !IsFolder(aside))
        return true;
    if (SystemError code = Rename(aside, target, false)) {
        *error = "cannot rename " + aside + " back to " + target + ": " + Reason(code);
        return false;
    }
    SyncPath(ParentOf(target), true);
    *putBack = true;
    return true;
}
