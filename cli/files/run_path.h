#pragma once
// A file or folder that one run reads or writes, named for a message and resolved (links and ..)
// so that two names of one place are told to be one. Each action lists the places it uses beyond
// the run's own options (a backup's folders, a report's files), and the run checks them all
// against each other before anything is sent.
#include <string>
#include <vector>

enum PathUse {
    WRITES_FILE,      // created fresh and renamed over its name, or written in place
    READS_FILE,       // read whole
    READS_FOLDER,     // a folder read whole (restore)
    REPLACES_FOLDER,  // a folder replaced whole, and the folders beside it (backup)
    WRITES_INTO,      // a folder that files are written into (a report's)
};

struct RunPath {
    std::string what;      // "--pcap x.bin", "the backup folder saved"
    std::string resolved;  // links and .. resolved
    PathUse use;
};

RunPath PathOf(const std::string& what, const std::string& path, PathUse use);

// A folder that the run writes into ("the report folder"), and the files it writes there, each
// named as fileWhat ("the report").
void AddReportPaths(const std::string& folderWhat, const std::string& fileWhat,
                    const std::string& folder, const std::vector<std::string>& files,
                    std::vector<RunPath>* paths);
