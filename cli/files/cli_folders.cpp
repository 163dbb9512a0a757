// The folders of quorvel-cli, written once for every system over the calls of file_backend.h:
// made, listed, synced, removed, renamed and exchanged (cli/library/backup_placement.cpp puts a
// whole backup in place with these).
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

FolderExchange ExchangeFolderNames(const std::string& first, const std::string& second,
                                   std::string* error) {
    bool unsupported = false;
    if (SystemError code = ExchangeNames(first, second, &unsupported)) {
        *error = "cannot exchange " + first + " and " + second + ": " + Reason(code);
        return EXCHANGE_FAILED;
    }
    return unsupported ? EXCHANGE_UNSUPPORTED : FOLDERS_EXCHANGED;
}

bool RenamePath(const std::string& from, const std::string& to, std::string* error) {
    // Only to a free name: a folder there is never replaced, nor anything else.
    if (PathExists(to)) {
        *error = "cannot rename " + from + " to " + to + ": the name is taken";
        return false;
    }
    if (SystemError code = Rename(from, to, false)) {
        *error = "cannot rename " + from + " to " + to + ": " + Reason(code);
        return false;
    }
    return true;
}

void SyncFolderNames(const std::string& folder) {
    SyncPath(folder, true);
}
