#pragma once
// quorvel-cli records: what a station's records say. The records come from a station's SQLite
// file or from the PostgreSQL server of a line of stations (--db); the action is one of
//   yield    the yields (the default), as lines or with --json as one object;
//   export   CSV, JSON lines or JUnit XML, to a file or standard output;
//   summary  the HTML page with the plots;
//   import   a station's SQLite file merged into the server (Linux).
#include <string>

#include "cli/action_result.h"
#include "cli/records/record_yield.h"

struct RecordsRequest {
    std::string what = "yield";
    std::string source;      // --db: FILE.db or postgresql://...
    std::string importFile;  // import: the station's file
    std::string format;      // export: csv, jsonl or junit
    std::string outPath;     // export, summary: the file; empty for standard output (export)
    YieldWindow window;
    bool json = false;
};

// Fills result (exit code and message) and output: what goes to standard output as it is (the
// yields' lines or object, an export without --out).
void RunRecords(const RecordsRequest& request, ActionResult* result, std::string* output);

// Reads the records of a source. false with a message.
bool LoadRecords(const std::string& source, std::vector<UnitRecord>* records, std::string* error);
