#pragma once
// quorvel-cli records: what a station's records say. The records come from a station's SQLite
// file or from the PostgreSQL server of a line of stations (--db); the action is one of
//   yield    the yields (the default): lines, and with --json the result's "data";
//   export   CSV, JSON lines or JUnit XML, to a file;
//   summary  the HTML page with the plots;
//   import   a station's SQLite file merged into the server (Linux).
#include <string>

#include "cli/result/action_result.h"
#include "cli/records/record_yield.h"

struct RecordsRequest {
    std::string what = "yield";
    std::string source;      // --db: FILE.db or postgresql://...
    std::string importFile;  // import: the station's file
    std::string format;      // export: csv, jsonl or junit
    std::string outPath;     // export, summary: the file
    YieldWindow window;
};

// Fills result: the exit code and the message (the yields' lines), and the yields as dataJson.
void RunRecords(const RecordsRequest& request, ActionResult* result);

// Reads the records of a source. false with a message.
bool LoadRecords(const std::string& source, std::vector<UnitRecord>* records, std::string* error);
