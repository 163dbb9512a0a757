// The checkup and its report, and the image's quality figures.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

#include "cli/checkup/image_quality.h"
#include "cli/library/sha256.h"
#include "commands/bulk_transfers.h"
#include "sim/fingers/finger_image.h"
#include "tests/cli/cli_fixture.h"

namespace {

using nlohmann::json;

// Returns the whole file as text, byte for byte, so a report can be parsed as JSON or searched for
// a phrase.
std::string FileText(const std::string& path) {
    sim::Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Flattens the report's "steps" into "step outcome" strings in the report's order, so a whole run
// compares against one expected vector; each step needs a string "step" and a string "outcome".
std::vector<std::string> Outcomes(const json& report) {
    std::vector<std::string> outcomes;
    for (const json& step : report["steps"])
        outcomes.push_back(step["step"].get<std::string>() + " " +
                           step["outcome"].get<std::string>());
    return outcomes;
}

// Finger 12 is presented on every capture so each step can pass; slot 30 is the scratch slot, and
// the last check proves the checkup deleted what it enrolled there.
TEST_F(CliAgainstModule, ACheckupRunsEveryStepOnAScratchSlotAndWritesItsReport) {
    module->setAutoFinger(12);
    CliRun run = Run({"checkup", "--slot", "30", "--report", File("report")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    json report = json::parse(FileText(File("report/report.json")), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["passed"], true);
    EXPECT_EQ(report["rate"], 57600);
    EXPECT_EQ(report["login"], "the all-zero password");
    EXPECT_EQ(Outcomes(report),
              (std::vector<std::string>{"handshake pass", "image pass", "enroll pass",
                                        "verify pass", "identify pass", "delete pass"}));
    EXPECT_GT(report["image_quality"]["coverage"].get<double>(), 0.0);
    std::string html = FileText(File("report/report.html"));
    EXPECT_NE(html.find("Module checkup: <span class=\"pass\">PASS</span>"), std::string::npos);
    // The image is inline: a PNG (its signature is iVBORw0KGgo in base64), nothing beside it.
    EXPECT_NE(html.find("src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    // No source starting with http means the report loads nothing from the network and opens
    // offline.
    EXPECT_EQ(html.find("src=\"http"), std::string::npos);
    EXPECT_FALSE(module->pageStored(30)) << "the scratch slot was left enrolled";
}

// One armed fault turns a single answer into a failure code, and verify is expected to fail on it.
TEST_F(CliAgainstModule, ACheckupStepThatFailsFailsTheReportAndTheScratchSlotIsEmptiedAgain) {
    module->setAutoFinger(12);
    module->armFault({sim::FaultKind::Code, 0x03, 1, 0x09});
    CliRun run = Run({"checkup", "--slot", "30", "--report", File("report")});
    // A failed step ends with exit code 6; the limits test below expects 9 for a missed limit, so
    // the two failures can be told apart.
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_NE(run.out.find("checkup failed at verify: no match"), std::string::npos) << run.out;
    json report = json::parse(FileText(File("report/report.json")), nullptr, false);
    EXPECT_EQ(report["passed"], false);
    // After verify fails, identify is skipped but delete still runs, which is why slot 30 is empty
    // again at the end.
    EXPECT_EQ(Outcomes(report),
              (std::vector<std::string>{"handshake pass", "image pass", "enroll pass",
                                        "verify fail", "identify skipped", "delete pass"}));
    EXPECT_NE(FileText(File("report/report.html")).find("FAIL</span>"), std::string::npos);
    EXPECT_FALSE(module->pageStored(30));
}

// A module that finds the same finger at another slot first answers soundly: no failed checkup.
TEST_F(CliAgainstModule, ACheckupWhoseFingerIsAlsoEnrolledElsewherePassesAndSaysWhere) {
    // The same finger is already enrolled at slot 7, so identify can find it there rather than at
    // slot 30; the step still passes, says so, and slot 7 is left as it was.
    module->setAutoFinger(12);
    module->storePage(7, EnrolledTemplate(12));
    CliRun run = Run({"checkup", "--slot", "30", "--report", File("report")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    json report = json::parse(FileText(File("report/report.json")), nullptr, false);
    EXPECT_EQ(Outcomes(report).at(4), "identify pass");
    EXPECT_NE(report["steps"][4].dump().find("enrolled there too"), std::string::npos)
        << report["steps"][4].dump();
    EXPECT_EQ(module->libraryPage(7), EnrolledTemplate(12));
    EXPECT_FALSE(module->pageStored(30));
}

// A scratch slot that already holds a template is refused with exit code 2, and the template stays
// as it was.
TEST_F(CliAgainstModule, ACheckupRefusesAScratchSlotThatHoldsATemplate) {
    module->storePage(30, EnrolledTemplate(4));
    CliRun run = Run({"checkup", "--slot", "30", "--report", File("report")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("slot 30 holds a template"), std::string::npos) << run.err;
    EXPECT_EQ(module->libraryPage(30), EnrolledTemplate(4));
    // The login and the system parameters, then loads alone: the page past the library's end,
    // and the slot.
    std::vector<int> commands = Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 2),
              (std::vector<int>{0x13, 0x0F}));
    // Every command after the first two is a load, so nothing that writes or deletes reached the
    // module before the refusal.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x07),
              static_cast<long>(commands.size() - 2));
    // The refusal comes before any report is written.
    EXPECT_FALSE(std::filesystem::exists(File("report/report.json")));
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, sim::Bytes(text.begin(), text.end()));
}

// Does for "checks" what Outcomes does for "steps"; with a limits file the figure checks sit
// between the steps, so there are more entries than steps.
std::vector<std::string> Checks(const json& report) {
    std::vector<std::string> checks;
    for (const json& check : report["checks"])
        checks.push_back(check["check"].get<std::string>() + " " +
                         check["outcome"].get<std::string>());
    return checks;
}

// The module matches, but with a score below what the limits file asks: the checkup fails at that
// figure, with its own exit code, and says by how much.
TEST_F(CliAgainstModule, ACheckupHeldToALimitsFileFailsAtTheFirstFigureThatMissesItsLimit) {
    // The module matches but reports a score of 90, below the file's minimum of 100, so the verify
    // step passes while the verify.score figure fails.
    module->setAutoFinger(12);
    module->forceScore(90);
    // The file's raw text is kept in this string because the report's sha256 must be the hash of
    // exactly these bytes.
    std::string limits =
        "{\"limits\": \"incoming-7\", \"checks\": {\"verify.score\": {\"min\": 100, "
        "\"unit\": \"score\"}, \"image.coverage\": {\"min\": 0.1, \"max\": 1, \"unit\": "
        "\"share\"}}}";
    WriteText(File("limits.json"), limits);
    CliRun run = Run(
        {"checkup", "--slot", "30", "--report", File("report"), "--limits", File("limits.json")});
    EXPECT_EQ(run.exitCode, 9) << run.out << run.err;
    EXPECT_NE(
        run.err.find("checkup failed at verify: verify.score 90 score is below the least 100"),
        std::string::npos)
        << run.err;
    json report = json::parse(FileText(File("report/report.json")), nullptr, false);
    EXPECT_EQ(report["limits"]["version"], "incoming-7");
    EXPECT_EQ(report["limits"]["sha256"],
              Sha256Hex(reinterpret_cast<const unsigned char*>(limits.data()), limits.size()));
    EXPECT_EQ(Checks(report),
              (std::vector<std::string>{"handshake pass", "image pass", "image.mean_level pass",
                                        "image.contrast pass", "image.coverage pass",
                                        "image.ridge_clarity pass", "enroll pass", "verify pass",
                                        "verify.score fail", "identify skipped", "delete pass"}));
    // Index 8 is verify.score in the list above: its value, unit and min come from the run and the
    // file, and its max is null because the file gives none.
    const json& score = report["checks"][8];
    EXPECT_EQ(score["value"], 90);
    EXPECT_EQ(score["unit"], "score");
    EXPECT_EQ(score["min"], 100);
    EXPECT_TRUE(score["max"].is_null());
    // Index 4 is image.coverage, whose max of 1 comes from the file.
    EXPECT_EQ(report["checks"][4]["max"], 1);
    EXPECT_EQ(Outcomes(report).at(3), "verify fail");
    EXPECT_FALSE(module->pageStored(30));
}

// Each malformed file must be refused with exit code 2 and a message that starts with "--limits
// <path>" and then names the problem.
TEST_F(CliAgainstModule, ALimitsFileThatCannotBeReadIsRefusedBeforeTheModuleIsAsked) {
    struct {
        const char* name;
        std::string text;
        std::string says;
    } cases[] = {
        {"not JSON", "limits: 1", "is not a JSON object"},
        {"no version", "{\"checks\": {}}", "needs \"limits\""},
        {"an unknown check", "{\"limits\": \"a\", \"checks\": {\"verify.scroe\": {\"min\": 1}}}",
         "checks.verify.scroe is not a check of the check-up; the checks are handshake, image,"},
        {"another unit",
         "{\"limits\": \"a\", \"checks\": {\"handshake\": {\"max\": 3, \"unit\": \"s\"}}}",
         "checks.handshake must give its unit, \"ms\""},
        {"min above max",
         "{\"limits\": \"a\", \"checks\": {\"image.coverage\": {\"min\": 0.9, \"max\": 0.5, "
         "\"unit\": \"share\"}}}",
         "checks.image.coverage: min 0.9 is above max 0.5"},
        {"a bound that is no number",
         "{\"limits\": \"a\", \"checks\": {\"enroll\": {\"max\": \"9\", \"unit\": \"ms\"}}}",
         "checks.enroll.max must be a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(File("limits.json"), c.text);
        CliRun run = Run({"checkup", "--slot", "30", "--report", File("report"), "--limits",
                          File("limits.json")});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("--limits " + File("limits.json") + " " + c.says), std::string::npos)
            << run.err;
    }
    // No frame was sent in any case, so the limits file is read and checked before the module is
    // asked anything.
    EXPECT_TRUE(module->receivedFrames().empty());
}

// Each case draws a level from 0 to 15 per pixel and stores it times 16; the expected figures are
// in those levels, not in bytes.
TEST(ImageQuality, FiguresFollowTheirFormulas) {
    static unsigned char pixels[IMAGE_PIXELS];
    struct {
        const char* name;
        std::function<unsigned char(int x, int y)> level;
        ImageQuality expected;
    } cases[] = {
        {"empty sensor", [](int, int) { return 0; }, {0, 0, 0, 0}},
        {"flat grey", [](int, int) { return 8; }, {8, 0, 0, 0}},
        {"sharp ridges everywhere", [](int x, int) { return x % 2 ? 15 : 0; }, {7.5, 7.5, 1, 1}},
        {"ridges on the left half",
         [](int x, int) { return x < 128 ? (x % 2 ? 15 : 0) : 0; },
         // A quarter of the pixels at 15: variance 225 / 4 - 3.75^2.
         {3.75, std::sqrt(42.1875), 0.5, 1}},
        {"faint ridges", [](int x, int) { return x % 2 ? 9 : 6; }, {7.5, 1.5, 1, 0.2}},
    };
    // The static buffer is fully rewritten for each case, so no case sees another's pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int y = 0; y < IMAGE_HEIGHT; ++y)
            for (int x = 0; x < IMAGE_WIDTH; ++x)
                pixels[y * IMAGE_WIDTH + x] = static_cast<unsigned char>(c.level(x, y) * 16);
        ImageQuality q = MeasureImageQuality(pixels);
        EXPECT_NEAR(q.meanLevel, c.expected.meanLevel, 1e-9);
        EXPECT_NEAR(q.contrast, c.expected.contrast, 1e-9);
        EXPECT_NEAR(q.coverage, c.expected.coverage, 1e-9);
        EXPECT_NEAR(q.ridgeClarity, c.expected.ridgeClarity, 1e-9);
    }
}

// The figures of a simulated finger, averaged over a few captures: each capture places the finger
// a little differently.
ImageQuality SimulatedFingerQuality(uint32_t finger, sim::FingerCondition condition) {
    // Averages three captures, numbered 1 to 3, because each places the finger differently; the
    // packed pixels are shifted by 4 to the same byte scale as the formula test above.
    const int captures = 3;
    static unsigned char pixels[IMAGE_PIXELS];
    ImageQuality sum{0, 0, 0, 0};
    for (uint32_t capture = 1; capture <= captures; ++capture) {
        sim::Bytes packed = sim::PackedFingerImage(finger, capture, condition);
        for (int y = 0; y < IMAGE_HEIGHT; ++y)
            for (int x = 0; x < IMAGE_WIDTH; ++x)
                pixels[y * IMAGE_WIDTH + x] =
                    static_cast<unsigned char>(sim::PackedPixel(packed, x, y) << 4);
        ImageQuality q = MeasureImageQuality(pixels);
        sum = {sum.meanLevel + q.meanLevel, sum.contrast + q.contrast, sum.coverage + q.coverage,
               sum.ridgeClarity + q.ridgeClarity};
    }
    return {sum.meanLevel / captures, sum.contrast / captures, sum.coverage / captures,
            sum.ridgeClarity / captures};
}

// A person looking at the simulated fingers ranks the conditions so: the normal finger's ridges
// are clearly the sharpest, a partial placement covers the least of the sensor (what shows of it is
// as clear as a normal finger), a dry finger leaves a faint print and a wet one a dark print.
TEST(ImageQuality, RanksTheSimulatedFingersConditionsAsAPersonWould) {
    using sim::FingerCondition;
    // Pairs a name with a pointer to an ImageQuality member, so one table row selects which figure
    // to compare.
    struct Figure {
        const char* name;
        double ImageQuality::*value;
    };
    const Figure clarity{"ridge clarity", &ImageQuality::ridgeClarity};
    const Figure coverage{"coverage", &ImageQuality::coverage};
    const Figure meanLevel{"mean grey level", &ImageQuality::meanLevel};
    // The condition's figure lies at least `margin` below the normal finger's (above it when the
    // margin is negative).
    struct {
        FingerCondition condition;
        Figure figure;
        double margin;
    } rows[] = {
        {FingerCondition::Dry, clarity, 0.1},     {FingerCondition::Wet, clarity, 0.1},
        {FingerCondition::Smudged, clarity, 0.1}, {FingerCondition::Partial, coverage, 0.15},
        {FingerCondition::Dry, meanLevel, -1.0},  {FingerCondition::Wet, meanLevel, 1.0},
    };
    // One finger of each pattern class.
    for (uint32_t finger = 1; finger <= 5; ++finger) {
        // Figures are indexed by each condition's integer value, with the conditions taken as 0 up
        // to kFingerConditions - 1, just as this loop counts them.
        ImageQuality figures[sim::kFingerConditions];
        for (int c = 0; c < sim::kFingerConditions; ++c)
            figures[c] = SimulatedFingerQuality(finger, static_cast<FingerCondition>(c));
        const ImageQuality& normal = figures[static_cast<int>(FingerCondition::Normal)];
        for (const auto& row : rows) {
            SCOPED_TRACE("finger " + std::to_string(finger) + " " +
                         sim::FingerConditionName(row.condition) + " " + row.figure.name);
            double figure = figures[static_cast<int>(row.condition)].*row.figure.value;
            // Worked: for dry and mean grey level the margin is -1.0, so dry must be at least 1
            // level above normal; for wet it is 1.0, so wet must be at least 1 level below.
            double expected = normal.*row.figure.value - row.margin;
            if (row.margin > 0)
                EXPECT_LE(figure, expected);
            else
                EXPECT_GE(figure, expected);
        }
        // Beyond the 0.15 margin against normal, partial must have strictly the lowest coverage of
        // every condition.
        const ImageQuality& partial = figures[static_cast<int>(FingerCondition::Partial)];
        for (int c = 0; c < sim::kFingerConditions; ++c) {
            if (c == static_cast<int>(FingerCondition::Partial))
                continue;
            EXPECT_LT(partial.coverage, figures[c].coverage)
                << "finger " << finger << ": partial is not lowest in coverage, "
                << sim::FingerConditionName(static_cast<FingerCondition>(c)) << " is lower";
        }
    }
}

}  // namespace
