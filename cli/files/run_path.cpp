#include "cli/files/run_path.h"

#include "cli/files/cli_files.h"

RunPath PathOf(const std::string& what, const std::string& path, PathUse use) {
    // A written name replaces a link there; what is read is read through its links.
    bool keepLast = use == WRITES_FILE || use == REPLACES_FOLDER;
    return {what + " " + path, ResolvedPath(path, keepLast), use};
}

void AddReportPaths(const std::string& folderWhat, const std::string& fileWhat,
                    const std::string& folder, const std::vector<std::string>& files,
                    std::vector<RunPath>* paths) {
    paths->push_back(PathOf(folderWhat, folder, WRITES_INTO));
    for (const std::string& name : files)
        paths->push_back(PathOf(fileWhat, InFolder(folder, name), WRITES_FILE));
}
