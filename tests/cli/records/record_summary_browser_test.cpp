// The records' HTML summary as a person sees it: drawn by Debian's Chromium, headless, and its
// plots found in the picture by their colours. The picture is kept in the build's artifacts.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/records/record_summary.h"
#include "tests/cli/records/sample_records.h"

namespace {

// Pixels of exactly this colour ("#rrggbb") in an RGB picture.
size_t CountColour(const unsigned char* pixels, int count, const char* colour) {
    unsigned value = static_cast<unsigned>(std::strtoul(colour + 1, nullptr, 16));
    unsigned char r = value >> 16, g = (value >> 8) & 0xff, b = value & 0xff;
    size_t found = 0;
    for (int i = 0; i < count; ++i)
        found += pixels[3 * i] == r && pixels[3 * i + 1] == g && pixels[3 * i + 2] == b;
    return found;
}

TEST(RecordSummaryBrowser, ChromiumDrawsTheYieldsParetoAndSlotPlots) {
    ASSERT_EQ(access("/usr/bin/chromium", X_OK), 0)
        << "Debian's chromium is not installed (scripts/setup-machine)";
    char pattern[] = "/tmp/quorvel-summary-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;

    std::vector<UnitRecord> records;
    for (int i = 0; i < 24; ++i) {
        UnitOutcome outcome = i % 6 == 5   ? UnitOutcome::Fail
                              : i % 8 == 7 ? UnitOutcome::Error
                                           : UnitOutcome::Pass;
        std::string day = i < 12 ? "2026-12-12" : "2026-12-13";
        char started[32];
        std::snprintf(started, sizeof started, "%sT08:%02d:00.000Z", day.c_str(), i);
        UnitRecord record = SampleRecord("QV-" + std::to_string(i), outcome, started,
                                         "slot-" + std::to_string(i % 4 + 1));
        if (outcome == UnitOutcome::Fail)
            record.failedStep = i % 12 == 5 ? "image.coverage" : "verify.score";
        records.push_back(record);
    }
    std::string html = folder + "/summary.html";
    std::ofstream(html) << RecordsSummaryHtml(records, ComputeYield(records, {}), "Line 3");

    std::string png = folder + "/summary.png";
    std::string command =
        "/usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--hide-scrollbars --user-data-dir=" +
        folder + "/profile --window-size=900,1500 --screenshot=" + png + " file://" + html + " > " +
        folder + "/chromium.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "chromium failed; see " << folder;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "no picture from chromium";
    EXPECT_EQ(width, 900);
    int count = width * height;
    // Each plot's bars are there, drawn: the first-pass and final bars per day, the failed
    // checks, and the slots' stacked outcomes. A bar is at least 14 by 10 pixels.
    EXPECT_GT(CountColour(pixels, count, PASS_COLOUR), 4000u);
    EXPECT_GT(CountColour(pixels, count, FINAL_COLOUR), 4000u);
    EXPECT_GT(CountColour(pixels, count, FAIL_COLOUR), 1000u);
    EXPECT_GT(CountColour(pixels, count, ERROR_COLOUR), 300u);
    stbi_image_free(pixels);

    std::filesystem::create_directories(QUORVEL_ARTIFACTS);
    std::filesystem::copy_file(png, std::string(QUORVEL_ARTIFACTS) + "/records_summary.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(folder);
}

}  // namespace
