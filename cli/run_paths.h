#pragma once
// The files and folders one run reads and writes, checked against each other before anything is
// sent: after links and .. are resolved, no file the run writes may be one it reads or writes
// otherwise, nor lie inside a folder it reads whole or replaces whole (a backup folder, and the
// folders a backup is built and set aside in).
#include <string>

#include "cli/cli_request.h"

// false with a message that names both paths and what would be lost.
bool CheckRunPaths(const CliRequest& request, std::string* error);
