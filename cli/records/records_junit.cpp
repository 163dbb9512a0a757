/*
 * Writes records as JUnit XML. Each station becomes a testsuite and each record a testcase named
 * by its unit label; FAIL adds a failure element, ERROR an error element, and PASS no child.
 * Suites come in station-name order because std::map sorts its keys, and records within a suite
 * keep their input order. Durations come from the records' own UTC texts through Seconds, not from
 * the local clock.
 */
#include <cstdio>
#include <ctime>
#include <map>

#include "cli/output/markup_text.h"
#include "cli/records/record_exports.h"

namespace {

// Seconds between two of the records' UTC times (2026-12-13T08:00:00.250Z); 0 when unreadable.
double Seconds(const std::string& start, const std::string& end) {
    auto read = [](const std::string& text, double* seconds) {
        std::tm parts{};
        int millis = 0;
        // All seven fields must be read, the milliseconds too, so a time without ".mmmZ" counts as
        // unreadable.
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon,
                        &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7)
            return false;
        // Days from the civil date (no time zone involved).
        int y = parts.tm_year - (parts.tm_mon <= 2);
        // Months are shifted to start in March so the leap day falls at the year's end, and
        // January and February count toward the year before. Traced for 1970-01-01: y 1969, era 4,
        // yoe 369, mp 10, doy 306, doe 135080, days 4*146097+135080-719468 = 0, the epoch.
        int era = (y >= 0 ? y : y - 399) / 400;
        int yoe = y - era * 400;
        int mp = (parts.tm_mon + 9) % 12;
        int doy = (153 * mp + 2) / 5 + parts.tm_mday - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        double days = era * 146097.0 + doe - 719468;
        *seconds = days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec +
                   millis / 1000.0;
        return true;
    };
    double a = 0;
    double b = 0;
    // If either time is unreadable or the end comes before the start, the result is 0, so no
    // negative time is written.
    return read(start, &a) && read(end, &b) && b >= a ? b - a : 0;
}

std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string Checks(const UnitRecord& record) {
    std::string text;
    // One line per check: "name outcome", then " value unit" when measured and ": detail" when
    // there is one; this text is the body of a failure or error element.
    for (const StepRecord& step : record.steps) {
        text += step.name + " " + step.outcome;
        if (step.measurement) {
            char value[40];
            // %.6g keeps six significant digits: 0.8125 prints 0.8125.
            std::snprintf(value, sizeof value, " %.6g", *step.measurement);
            text += value + std::string(" ") + step.unit;
        }
        if (!step.detail.empty())
            text += ": " + step.detail;
        text += "\n";
    }
    return text;
}

}  // namespace

std::string RecordsJunitXml(const std::vector<UnitRecord>& records) {
    // The pointers point into records, which is not changed, so they stay valid for the whole
    // function.
    std::map<std::string, std::vector<const UnitRecord*>> stations;
    for (const UnitRecord& record : records)
        stations[record.station].push_back(&record);
    size_t failures = 0;
    size_t errors = 0;
    // The root totals run over all records, so tests is the number of records and PASS adds to
    // neither failures nor errors.
    for (const UnitRecord& record : records) {
        failures += record.outcome == UnitOutcome::Fail;
        errors += record.outcome == UnitOutcome::Error;
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"quorvel "
        "station records\" tests=\"" +
        std::to_string(records.size()) + "\" failures=\"" + std::to_string(failures) +
        "\" errors=\"" + std::to_string(errors) + "\">\n";
    for (const auto& station : stations) {
        size_t suiteFailures = 0;
        size_t suiteErrors = 0;
        double time = 0;
        for (const UnitRecord* record : station.second) {
            suiteFailures += record->outcome == UnitOutcome::Fail;
            suiteErrors += record->outcome == UnitOutcome::Error;
            // A suite's time is the sum of its testcases' times, each computed the same way.
            time += Seconds(record->started, record->ended);
        }
        xml += "  <testsuite name=\"" + XmlText(station.first) + "\" tests=\"" +
               std::to_string(station.second.size()) + "\" failures=\"" +
               std::to_string(suiteFailures) + "\" errors=\"" + std::to_string(suiteErrors) +
               "\" time=\"" + Fixed(time) + "\">\n";
        for (const UnitRecord* record : station.second) {
            xml += "    <testcase name=\"" + XmlText(record->label) + "\" classname=\"" +
                   XmlText(record->station + "." + record->slot) + "\" time=\"" +
                   Fixed(Seconds(record->started, record->ended)) + "\" timestamp=\"" +
                   XmlText(record->started) + "\">\n";
            xml +=
                "      <properties>\n"
                "        <property name=\"record_id\" value=\"" +
                XmlText(record->id) + "\"/>\n        <property name=\"limits_sha256\" value=\"" +
                XmlText(record->limitsHash) +
                "\"/>\n        <property name=\"supersedes\" value=\"" +
                XmlText(record->supersedes) + "\"/>\n      </properties>\n";
            // The message is built for every record but written only for FAIL and ERROR, where
            // failedStep names the check or the place the station failed.
            std::string message = record->failedStep + ": " + record->message;
            if (record->outcome == UnitOutcome::Fail)
                xml += "      <failure type=\"FAIL\" message=\"" + XmlText(message) + "\">" +
                       XmlText(Checks(*record)) + "</failure>\n";
            else if (record->outcome == UnitOutcome::Error)
                xml += "      <error type=\"ERROR\" message=\"" + XmlText(message) + "\">" +
                       XmlText(Checks(*record)) + "</error>\n";
            xml += "    </testcase>\n";
        }
        xml += "  </testsuite>\n";
    }
    return xml + "</testsuites>\n";
}
