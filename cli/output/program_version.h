#pragma once
// The program's version, as backups and reports record it: the one version of the build, with
// its commit when it was built from a git checkout.
#include "quorvel_version.h"

#define QUORVEL_CLI_VERSION QuorvelVersionText()
