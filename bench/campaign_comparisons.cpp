// The campaign's impostor comparisons against a module pacing what it sends and what it hears, at
// 57,600 and 115,200 baud: each is a WriteFeatures of an attempt's 512 bytes and a MatchFeatures
// against the template loaded from its slot, with the store written every 50 comparisons, as the
// campaign makes them. The line's limit per comparison is counted frame by frame: the
// WriteFeatures command and its acknowledgement, the four data frames, the MatchFeatures command
// and its acknowledgement with the score; the campaign's own planner counts the same bytes.
// Also the line time of a plan of 30 fingers x 10 attempts, from the planner's arithmetic.
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/line_time.h"
#include "bench/measurements.h"
#include "bench/module_session.h"
#include "bench/samples.h"
#include "cli/campaign/campaign_line_time.h"
#include "cli/campaign/campaign_store.h"
#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "sim/fingers/templates.h"

namespace bench {

namespace {

enum { COMPARISONS = 100, BATCH = 50, TEMPLATE_SLOT = 1, PLAN_FINGERS = 30, PLAN_ATTEMPTS = 10 };
// The run may take at most 10 % longer than the line needs for its frames.
const double LIMIT_TOLERANCE = 0.10;

// WriteFeatures (command and buffer, its acknowledgement, the stream) and MatchFeatures (the
// command, its acknowledgement with a 2-byte score).
constexpr long COMPARISON_LINE_BYTES =
    TEMPLATE_TRANSFER_LINE_BYTES + FrameBytes(1) + FrameBytes(1 + 2);

void MeasureAt(int baud, const std::string& folder, ResultTable& table) {
    ModuleSession session(baud, baud);
    sim::ModuleServer& module = session.module();
    module.storePage(TEMPLATE_SLOT, sim::EnrolledTemplate(1));
    // An attempt of another finger, read to the host as the campaign reads it.
    module.placeFinger(2);
    TemplateStore probe = {};
    Require(CaptureImage() == 0 && ExtractFeatures(1) == 0 &&
                ReadFeatures(probe.bytes, &probe.length) == 0 && probe.length == TEMPLATE_SIZE,
            "no attempt's features to compare");
    Require(LoadTemplate(TEMPLATE_SLOT) == 0, "the template did not load");

    CampaignStore store;
    std::string error;
    Require(store.open(folder + "/campaign-" + std::to_string(baud) + ".db", true, &error),
            "the campaign's store did not open");
    std::vector<StoredComparison> batch;
    Samples each;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < COMPARISONS; ++i) {
        Clock::time_point from = Clock::now();
        int score = 0;
        Require(WriteFeatures(1, probe.bytes, probe.length) == 0, "WriteFeatures failed");
        Require(MatchFeatures(&score) == 0, "MatchFeatures failed");
        batch.push_back({i, 1, score});
        if (batch.size() == BATCH) {
            Require(store.putComparisons(batch), "the store refused the comparisons");
            batch.clear();
        }
        each.add(SecondsBetween(from, Clock::now()));
    }
    double wall = SecondsBetween(start, Clock::now());

    double limit = LineSeconds(COMPARISON_LINE_BYTES, baud);
    double rate = COMPARISONS / wall, limitRate = 1 / limit;
    table.add({"12",
               Format("the campaign's impostor comparisons, WriteFeatures of 512 B and "
                      "MatchFeatures, paced at %s baud, the store written every %d (%d in a row)",
                      Thousands(baud).c_str(), BATCH, COMPARISONS),
               Format("%.2f comparisons/s (%.1f ms each, slowest %.1f ms)", rate,
                      wall / COMPARISONS * 1e3, each.max() * 1e3),
               Format("within 10 %% of the line's limit %.2f comparisons/s (%s B x 11 / %s = "
                      "%.1f ms each)",
                      limitRate, Thousands(COMPARISON_LINE_BYTES).c_str(), Thousands(baud).c_str(),
                      limit * 1e3),
               Format("%.4f x limit", (wall / COMPARISONS) / limit),
               wall / COMPARISONS <= limit * (1 + LIMIT_TOLERANCE)});
}

}  // namespace

void MeasureCampaignComparisons(ResultTable& table) {
    Require(ImpostorComparisonBytes(STREAM_CHUNK) == COMPARISON_LINE_BYTES,
            "the planner counts other bytes for a comparison than the benchmark");
    char pattern[] = "/tmp/quorvel-bench-campaign-XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "no folder for the campaign's store");
    for (int baud : {57600, 115200})
        MeasureAt(baud, pattern, table);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);

    CampaignLineBytes plan = LineBytesOf(PLAN_FINGERS, PLAN_ATTEMPTS, STREAM_CHUNK);
    table.add(
        {"12",
         Format("the line time of a campaign of %d fingers x %d attempts: enrolment %s B, "
                "genuine attempts %s B, %s impostor comparisons %s B (the planner's "
                "arithmetic)",
                PLAN_FINGERS, PLAN_ATTEMPTS, Thousands(static_cast<long>(plan.enrolment)).c_str(),
                Thousands(static_cast<long>(plan.genuine)).c_str(),
                Thousands(PLAN_FINGERS * PLAN_ATTEMPTS * (PLAN_FINGERS - 1)).c_str(),
                Thousands(static_cast<long>(plan.impostor)).c_str()),
         Format("%.1f min at 57,600 baud, %.1f min at 115,200 (%s B)",
                ::LineSeconds(plan.total(), 57600) / 60, ::LineSeconds(plan.total(), 115200) / 60,
                Thousands(static_cast<long>(plan.total())).c_str()),
         "none (shown for information; the captures and the operator come on top)", "-",
         std::nullopt});
}

}  // namespace bench
