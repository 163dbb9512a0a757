/*
 * Writes records as CSV: one row per check, with the record's fifteen columns repeated on each
 * row, so a record with five checks takes five rows. Text fields go through Field for quoting and
 * the formula guard, and optional numbers go through Number.
 */
#include <cstdio>

#include "cli/records/record_exports.h"

namespace {

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a line end. A field that
// a spreadsheet would take for a formula (= + - @ first) gets a leading apostrophe.
std::string Field(const std::string& text) {
    std::string value = text;
    // A '-' before a digit is left alone so negative numbers stay numbers: "-5" stays, "-x"
    // becomes "'-x", "=SUM(A1)" becomes "'=SUM(A1)", and a lone "-" is kept as is.
    if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '@' ||
                           (value[0] == '-' && value.size() > 1 && !isdigit(value[1]))))
        value = "'" + value;
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    // Inner quotes are doubled: a"b becomes "a""b".
    std::string quoted = "\"";
    for (char c : value)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Number(const std::optional<double>& value) {
    if (!value)
        return "";
    char text[40];
    // %.10g keeps ten significant digits and drops trailing zeros, so 0.25 prints 0.25; an absent
    // value leaves the cell empty.
    std::snprintf(text, sizeof text, "%.10g", *value);
    return text;
}

}  // namespace

std::string RecordsCsv(const std::vector<UnitRecord>& records) {
    std::string csv =
        "record_id,station,slot,label,label_source,operator,software,limits_version,limits_hash,"
        "started,ended,outcome,failed_step,message,supersedes,check,value,unit,min,max,"
        "check_outcome,detail\r\n";
    for (const UnitRecord& record : records) {
        std::string head;
        for (const std::string* field :
             {&record.id, &record.station, &record.slot, &record.label, &record.labelSource,
              &record.operatorName, &record.software, &record.limitsVersion, &record.limitsHash,
              &record.started, &record.ended})
            head += Field(*field) + ",";
        head += std::string(UnitOutcomeName(record.outcome)) + "," + Field(record.failedStep) +
                "," + Field(record.message) + "," + Field(record.supersedes) + ",";
        // A record without checks still gets one row with its seven check columns empty: the
        // head's trailing comma plus six more.
        if (record.steps.empty())
            csv += head + ",,,,,,\r\n";
        for (const StepRecord& step : record.steps) {
            csv += head + Field(step.name) + "," + Number(step.measurement) + "," +
                   Field(step.unit) + "," + Number(step.low) + "," + Number(step.high) + "," +
                   Field(step.outcome) + "," + Field(step.detail) + "\r\n";
        }
    }
    return csv;
}
