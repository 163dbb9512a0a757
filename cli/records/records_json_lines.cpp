/*
 * Turns records into JSON. RecordJson builds one object per record with keys in a fixed order,
 * because ordered_json keeps insertion order. RecordsJsonLines follows each record's text with a
 * newline. ExportRecords chooses among the CSV, JSON-lines and JUnit writers by format name.
 */
#include "cli/output/json_text.h"
#include "cli/records/record_exports.h"

namespace {

nlohmann::ordered_json Number(const std::optional<double>& value) {
    // An absent measurement or limit becomes null, not 0, so a reader can tell no value from zero.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string RecordJson(const UnitRecord& record) {
    nlohmann::ordered_json json;
    json["id"] = record.id;
    json["station"] = record.station;
    json["slot"] = record.slot;
    json["label"] = record.label;
    json["label_source"] = record.labelSource;
    json["operator"] = record.operatorName;
    json["software"] = record.software;
    json["limits"] = {{"version", record.limitsVersion}, {"sha256", record.limitsHash}};
    json["started"] = record.started;
    json["ended"] = record.ended;
    json["outcome"] = UnitOutcomeName(record.outcome);
    json["failed_step"] = record.failedStep;
    json["message"] = record.message;
    // An empty supersedes, a record that supersedes none, becomes null rather than an empty
    // string.
    json["supersedes"] = record.supersedes.empty() ? nlohmann::ordered_json(nullptr)
                                                   : nlohmann::ordered_json(record.supersedes);
    // Set to an empty array first, so a record with no checks still carries "checks": [].
    json["checks"] = nlohmann::ordered_json::array();
    for (const StepRecord& step : record.steps) {
        json["checks"].push_back({{"check", step.name},
                                  {"value", Number(step.measurement)},
                                  {"unit", step.unit},
                                  {"min", Number(step.low)},
                                  {"max", Number(step.high)},
                                  {"outcome", step.outcome},
                                  {"detail", step.detail}});
    }
    return JsonText(json);
}

std::string RecordsJsonLines(const std::vector<UnitRecord>& records) {
    std::string lines;
    for (const UnitRecord& record : records)
        lines += RecordJson(record) + "\n";
    return lines;
}

bool ExportRecords(const std::string& format, const std::vector<UnitRecord>& records,
                   std::string* text) {
    // The names must match exactly, case included. Any other name returns false and leaves text
    // untouched, and the records action turns that into a usage error.
    if (format == "csv")
        *text = RecordsCsv(records);
    else if (format == "jsonl")
        *text = RecordsJsonLines(records);
    else if (format == "junit")
        *text = RecordsJunitXml(records);
    else
        return false;
    return true;
}
