#pragma once
// The program's version, as backups and reports record it.
#define QUORVEL_CLI_VERSION "1.1.0"
