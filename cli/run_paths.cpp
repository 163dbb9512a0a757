/*
 * Collects each path one run will touch, together with how the run uses it, and checks every
 * written file against every other path before anything is sent. Each path is resolved first, so
 * two spellings of one file compare equal. Only WRITES_FILE entries act as the writer in a check;
 * folders and read files appear only as the other side. The first collision found ends the check
 * with a message naming both paths.
 */
#include "cli/run_paths.h"

#include <vector>

#include "cli/action_table.h"
#include "cli/files/cli_files.h"
#include "cli/library/backup_folder.h"
#include "cli/library/backup_placement.h"

namespace {

enum PathUse {
    WRITES_FILE,      // created fresh and renamed over its name
    READS_FILE,       // read whole
    READS_FOLDER,     // a folder read whole (restore)
    REPLACES_FOLDER,  // a folder replaced whole, and the folders beside it (backup)
    WRITES_INTO,      // a folder that files are written into (checkup's report)
};

struct RunPath {
    std::string what;      // "--pcap x.bin", "the backup folder saved"
    std::string resolved;  // links and .. resolved
    PathUse use;
};

RunPath PathOf(const std::string& what, const std::string& path, PathUse use) {
    // A written name replaces a link there; what is read is read through its links.
    bool keepLast = use == WRITES_FILE || use == REPLACES_FOLDER;
    return {what + " " + path, ResolvedPath(path, keepLast), use};
}

// Folders are never the writing side of a check, not even the replaced backup folders; they are
// only compared against written files.
bool IsWrite(PathUse use) {
    return use == WRITES_FILE;
}

// Why `write` may not be written beside `other`; "" when it may.
std::string Collision(const RunPath& write, const RunPath& other) {
    // Files are compared by identity only; folders read or replaced whole also catch a written
    // file anywhere inside them. WRITES_INTO uses only the exact match, so the report files
    // written inside the report folder do not collide with it.
    bool same = SameResolvedPath(write.resolved, other.resolved);
    bool inside = ResolvedPathInside(write.resolved, other.resolved);
    switch (other.use) {
        case WRITES_FILE:
            return same ? "and " + other.what + " name the same file: one would replace the other"
                        : "";
        case READS_FILE:
            return same ? "is " + other.what + ", which the run reads: writing it would replace it"
                        : "";
        case READS_FOLDER:
            return same || inside ? "lies inside " + other.what +
                                        ", which the run reads whole: a file written there "
                                        "would change it"
                                  : "";
        case REPLACES_FOLDER:
            return same || inside ? "lies inside " + other.what +
                                        ", which the run replaces whole: the file would go with it"
                                  : "";
        case WRITES_INTO:
            return same ? "is " + other.what + ", which the run writes its report into" : "";
    }
    // Reached only when use holds a value outside the enum.
    return "";
}

}  // namespace

bool CheckRunPaths(const CliRequest& request, std::string* error) {
    std::vector<RunPath> paths;
    if (!request.capturePath.empty())
        paths.push_back(PathOf("--pcap", request.capturePath, WRITES_FILE));
    std::string action = request.action ? request.action->name : "";
    if (!request.outPath.empty())
        paths.push_back(PathOf("--out", request.outPath, WRITES_FILE));
    if (!request.rawPath.empty())
        paths.push_back(PathOf("--raw", request.rawPath, WRITES_FILE));
    if (!request.linkPath.empty())
        paths.push_back(PathOf("--link", request.linkPath, WRITES_FILE));
    for (const std::string& file : request.files)
        paths.push_back(PathOf("the template file", file, READS_FILE));
    if (action == "backup") {
        paths.push_back(PathOf("the backup folder", request.folder, REPLACES_FOLDER));
        // The trailing comma makes the message read naturally once the path and the reason are
        // appended after it, joined by spaces.
        paths.push_back(PathOf("the folder the backup is built in,",
                               StagingFolderOf(request.folder), REPLACES_FOLDER));
        paths.push_back(PathOf("the folder a previous backup is set aside in,",
                               SetAsideFolderOf(request.folder), REPLACES_FOLDER));
    } else if (action == "restore") {
        paths.push_back(PathOf("the backup folder", request.folder, READS_FOLDER));
    } else if (action == "checkup") {
        paths.push_back(PathOf("the report folder", request.folder, WRITES_INTO));
        // Each report file is its own written entry, so a --out that names the folder's
        // report.json is caught as two writes to one file.
        for (const char* name : {"report.json", "report.html"})
            paths.push_back(PathOf("the report", InFolder(request.folder, name), WRITES_FILE));
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!IsWrite(paths[i].use))
            continue;
        for (size_t j = 0; j < paths.size(); ++j) {
            // A pair of two written files is checked once. When both write and j < i, the pair was
            // already seen as (j, i), and the same-file test gives the same answer either way
            // round. Example: --out a.bin with --raw a.bin is found at i=--out, j=--raw, and
            // skipped at i=--raw, j=--out.
            if (i == j || (IsWrite(paths[j].use) && j < i))
                continue;
            std::string why = Collision(paths[i], paths[j]);
            if (!why.empty()) {
                *error = paths[i].what + " " + why + "; give it a name of its own";
                return false;
            }
        }
    }
    // Also true when the run names no paths at all.
    return true;
}
