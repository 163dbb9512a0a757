#pragma once
// `records import`: a station's SQLite file (a Windows station's, say) merged into the server.
// Every record is written keyed by its id, so an import run twice changes nothing.
#include <string>

#include "cli/records/record_server.h"

struct ImportCount {
    size_t read = 0;     // records in the file
    size_t added = 0;    // new to the server
    size_t present = 0;  // the server had them already
};

// false with a message; the records written before the failure stay on the server, and the same
// import run again completes it.
bool ImportRecords(const std::string& file, RecordServer* server, ImportCount* count,
                   std::string* error);
