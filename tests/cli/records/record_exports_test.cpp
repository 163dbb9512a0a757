// The exports: CSV a spreadsheet reads, JSON lines, JUnit XML.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "cli/records/record_exports.h"
#include "tests/cli/records/sample_records.h"

namespace {

std::vector<UnitRecord> Records() {
    std::vector<UnitRecord> records = {
        SampleRecord("QV-1", UnitOutcome::Pass, "2026-12-13T08:00:00.000Z"),
        SampleRecord("QV-2", UnitOutcome::Fail, "2026-12-13T08:00:01.000Z"),
        SampleRecord("=cmd|' /C calc'!A0", UnitOutcome::Error, "2026-12-13T08:00:02.000Z"),
    };
    records[1].message = "coverage \"0.25\", below 0.5\nsee the report";
    records[1].ended = "2026-12-13T08:00:04.500Z";
    records[2].message = "<port> & \"adapter\" gone";
    records[2].supersedes = records[0].id;
    return records;
}

TEST(RecordExports, CsvHasARowPerCheckWithFieldsQuotedAndNoFormulaForASpreadsheetToRun) {
    std::string csv = RecordsCsv(Records());
    std::vector<std::string> rows;
    // Rows end with CRLF; a quoted field may hold a bare LF.
    size_t start = 0;
    size_t end;
    while ((end = csv.find("\r\n", start)) != std::string::npos) {
        rows.push_back(csv.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(rows.size(), 1u + 3 * 3);
    EXPECT_EQ(rows[0].substr(0, 27), "record_id,station,slot,labe");
    EXPECT_NE(csv.find("\"coverage \"\"0.25\"\", below 0.5\nsee the report\""), std::string::npos);
    EXPECT_NE(csv.find(",'=cmd|' /C calc'!A0,"), std::string::npos);
    EXPECT_NE(csv.find(",image.coverage,0.25,share,0.5,,fail,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",enroll,,ms,,,pass,"), std::string::npos);
}

TEST(RecordExports, JsonLinesHoldOneWholeRecordEach) {
    std::vector<UnitRecord> records = Records();
    std::istringstream lines(RecordsJsonLines(records));
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object()) << line;
        EXPECT_EQ(record["id"], records[n].id);
        EXPECT_EQ(record["outcome"], UnitOutcomeName(records[n].outcome));
        EXPECT_EQ(record["checks"].size(), 3u);
        EXPECT_EQ(record["limits"]["sha256"], records[n].limitsHash);
        ++n;
    }
    EXPECT_EQ(n, 3u);
    nlohmann::json error = nlohmann::json::parse(RecordJson(records[2]));
    EXPECT_EQ(error["supersedes"], records[0].id);
    EXPECT_TRUE(nlohmann::json::parse(RecordJson(records[0]))["supersedes"].is_null());
    EXPECT_TRUE(error["checks"][2]["value"].is_null());
}

TEST(RecordExports, JunitXmlHasAFailureForAFailAndAnErrorForAnError) {
    std::string xml = RecordsJunitXml(Records());
    EXPECT_NE(xml.find("<testsuites name=\"quorvel station records\" tests=\"3\" failures=\"1\" "
                       "errors=\"1\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testsuite name=\"bench-a\" tests=\"3\" failures=\"1\" errors=\"1\" "
                       "time=\"3.500\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testcase name=\"QV-2\" classname=\"bench-a.slot-1\" time=\"3.500\""),
              std::string::npos);
    EXPECT_NE(xml.find("<failure type=\"FAIL\" message=\"image.coverage: coverage "
                       "&quot;0.25&quot;, below 0.5\nsee the report\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<error type=\"ERROR\" message=\"handshake: &lt;port&gt; &amp; "
                       "&quot;adapter&quot; gone\">"),
              std::string::npos);
    EXPECT_EQ(std::count(xml.begin(), xml.end(), '<') - std::count(xml.begin(), xml.end(), '>'), 0);
}

}  // namespace
