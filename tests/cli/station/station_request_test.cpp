// The station's and the records' command lines: every bad value refused with a message that
// names it, before anything is opened; the defaults filled in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "cli/station/station_request.h"

namespace {

// more, when given, edits the texts after ports and slot are set, so each case changes just one
// field.
StationOptionTexts Station(std::vector<std::string> ports, const std::string& slot,
                           const std::function<void(StationOptionTexts&)>& more = {}) {
    StationOptionTexts texts;
    texts.ports = std::move(ports);
    texts.slot = slot;
    if (more)
        more(texts);
    return texts;
}

// words are the records subcommand and its arguments; since defaults to empty.
RecordsOptionTexts Records(std::vector<std::string> words, const std::string& db,
                           const std::string& since = "") {
    RecordsOptionTexts texts;
    texts.words = std::move(words);
    texts.db = db;
    texts.since = since;
    return texts;
}

TEST(StationRequest, BadValuesAreRefusedWithTheirNames) {
    // mkdtemp rewrites the XXXXXX in place, so folder ends up naming the directory it made.
    std::string folder = std::filesystem::temp_directory_path() / "quorvel-request-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // The limits file parses as JSON, but its "limits" value is a number.
    std::ofstream(folder + "/bad-limits.json") << "{\"limits\": 1}";
    // Each case has one bad value; the refusal must include the case's text.
    struct {
        const char* name;
        StationOptionTexts texts;
        const char* says;
    } cases[] = {
        {"no ports", Station({}, "999"), "station needs --ports"},
        {"a pattern that matches nothing", Station({folder + "/serial-*"}, "999"),
         "matches no port now"},
        {"a port twice", Station({"/dev/ttyUSB0", "/dev/ttyUSB0"}, "999"),
         "names /dev/ttyUSB0 twice"},
        {"no scratch slot", Station({"/dev/ttyUSB0"}, ""), "station needs --slot N"},
        {"a bad scratch slot", Station({"/dev/ttyUSB0"}, "70000"),
         "--slot 70000 is not a number 0..65535"},
        {"no units", Station({"/dev/ttyUSB0"}, "9", [](auto& t) { t.units = "0"; }),
         "--units 0 is not a number 1.."},
        {"bad limits",
         Station({"/dev/ttyUSB0"}, "9", [&](auto& t) { t.limits = folder + "/bad-limits.json"; }),
         "needs \"limits\": the version"},
        {"no server", Station({"/dev/ttyUSB0"}, "9", [](auto& t) { t.db = "mysql://db/x"; }),
         "give a PostgreSQL"},
        {"a simulated station with ports",
         Station({"/dev/ttyUSB0"}, "", [](auto& t) { t.simulate = true; }), "leave out --ports"},
    };
    // SCOPED_TRACE tags any failure below with the case's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationSettings settings;
        std::string error;
        EXPECT_FALSE(ReadStationSettings(c.texts, &settings, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    std::filesystem::remove_all(folder);
}

TEST(StationRequest, APatternOfStableNamesGivesOneSlotEachNamedByItsLastPart) {
    std::string folder = std::filesystem::temp_directory_path() / "quorvel-request-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // Two names that differ only in usb-0:2 versus usb-0:1; the expected order puts the 0:1 name
    // in slot 0.
    for (const char* name :
         {"pci-0000:00:14.0-usb-0:2:1.0-port0", "pci-0000:00:14.0-usb-0:1:1.0-port0"})
        std::filesystem::create_symlink("/dev/null", folder + "/" + name);
    StationOptionTexts texts;
    texts.ports = {folder + "/pci-*-port0"};
    texts.slot = "999";
    texts.station = "line 3/a";
    StationSettings settings;
    std::string error;
    ASSERT_TRUE(ReadStationSettings(texts, &settings, &error)) << error;
    ASSERT_EQ(settings.slots.size(), 2u);
    EXPECT_EQ(settings.slots[0].name, "pci-0000:00:14.0-usb-0:1:1.0-port0");
    EXPECT_EQ(settings.slots[0].port, folder + "/pci-0000:00:14.0-usb-0:1:1.0-port0");
    EXPECT_EQ(settings.scratchSlot, 999);
    EXPECT_EQ(settings.database, "quorvel-station-line_3_a.db");
    EXPECT_EQ(settings.limits.version, "quorvel-default-1");
    EXPECT_FALSE(settings.operatorName.empty());

    // The settings object is reused; a simulated station with no ports or slot fills in 8 units
    // and scratch slot 100.
    StationOptionTexts simulated;
    simulated.simulate = true;
    ASSERT_TRUE(ReadStationSettings(simulated, &settings, &error)) << error;
    EXPECT_EQ(settings.units, 8);
    EXPECT_EQ(settings.scratchSlot, 100);
    std::filesystem::remove_all(folder);
}

TEST(StationRequest, PortPatternsMatchAsFileNamesDoInAnyCase) {
    struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"COM*", "COM3", true},      {"com1?", "COM12", true},    {"COM1?", "COM1", false},
        {"COM[3-5]", "COM4", true},  {"COM[3-5]", "COM6", false}, {"COM[!3]", "COM3", false},
        {"COM[!3]", "COM7", true},   {"*USB*", "COM9", false},    {"C*M*", "COM10", true},
        {"COM[34]*", "COM42", true}, {"", "COM1", false},         {"*", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPortPattern(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

TEST(StationRequest, RecordsCommandLinesAreReadOrRefused) {
    struct {
        const char* name;
        RecordsOptionTexts texts;
        // When says is null the texts must be read, and what must equal the subcommand.
        const char* says;  // null: read
        const char* what;
    } cases[] = {
        {"the yields by default", Records({}, "a.db"), nullptr, "yield"},
        {"an import", Records({"import", "w.db"}, "postgresql://x@db/r"), nullptr, "import"},
        {"no source", Records({}, ""), "records needs --db", nullptr},
        {"an unknown word", Records({"yeld"}, "a.db"), "give yield, export, summary or import",
         nullptr},
        {"an import without its file", Records({"import"}, "postgresql://x@db/r"), "needs one file",
         nullptr},
        {"an export without its format", Records({"export"}, "a.db"), "needs --format", nullptr},
        {"a summary without its file", Records({"summary"}, "a.db"), "needs --out FILE.html",
         nullptr},
        {"a bad day", Records({}, "a.db", "yesterday"), "'yesterday' is not a UTC day", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsRequest request;
        std::string error;
        bool read = ReadRecordsRequest(c.texts, &request, &error);
        // Each case must be either read or refused, whichever its says field calls for.
        EXPECT_EQ(read, c.says == nullptr) << error;
        if (c.says) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        } else {
            EXPECT_EQ(request.what, c.what);
        }
    }
}

}  // namespace
