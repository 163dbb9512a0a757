#pragma once
// A station's records in the forms other tools read:
//   CSV, one row per check (the record's columns repeated), for a spreadsheet;
//   JSON lines, one record per line with its checks, for scripts;
//   JUnit XML, a test suite per station and a test case per record (a FAIL is a failure, an
//   ERROR an error), for CI tools.
#include <string>
#include <vector>

#include "cli/records/unit_record.h"

std::string RecordsCsv(const std::vector<UnitRecord>& records);
std::string RecordsJsonLines(const std::vector<UnitRecord>& records);
std::string RecordsJunitXml(const std::vector<UnitRecord>& records);

// The record as one JSON object (what each JSON line holds).
std::string RecordJson(const UnitRecord& record);

// The export formats by name ("csv", "jsonl", "junit"); false for another.
bool ExportRecords(const std::string& format, const std::vector<UnitRecord>& records,
                   std::string* text);
