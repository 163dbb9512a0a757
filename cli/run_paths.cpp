#include "cli/run_paths.h"

#include <vector>

#include "cli/action_table.h"
#include "cli/files/cli_files.h"
#include "cli/files/run_path.h"

namespace {

bool IsWrite(PathUse use) {
    return use == WRITES_FILE;
}

// Why `write` may not be written beside `other`; "" when it may.
std::string Collision(const RunPath& write, const RunPath& other) {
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
    return "";
}

}  // namespace

bool CheckRunPaths(const CliRequest& request, std::string* error) {
    std::vector<RunPath> paths;
    // A capture on standard output ("-") is no file.
    if (!request.capturePath.empty() && request.capturePath != STANDARD_OUTPUT_NAME)
        paths.push_back(PathOf("--pcap", request.capturePath, WRITES_FILE));
    if (!request.outPath.empty())
        paths.push_back(PathOf("--out", request.outPath, WRITES_FILE));
    if (!request.rawPath.empty())
        paths.push_back(PathOf("--raw", request.rawPath, WRITES_FILE));
    if (!request.linkPath.empty())
        paths.push_back(PathOf("--link", request.linkPath, WRITES_FILE));
    for (const std::string& file : request.files)
        paths.push_back(PathOf("the template file", file, READS_FILE));
    if (request.action && request.action->paths)
        request.action->paths(request, &paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!IsWrite(paths[i].use))
            continue;
        for (size_t j = 0; j < paths.size(); ++j) {
            if (i == j || (IsWrite(paths[j].use) && j < i))
                continue;
            std::string why = Collision(paths[i], paths[j]);
            if (!why.empty()) {
                *error = paths[i].what + " " + why + "; give it a name of its own";
                return false;
            }
        }
    }
    return true;
}
