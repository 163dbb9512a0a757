/*
 * Renders the records and a YieldReport as one HTML page: a table of overall yields, three inline
 * SVG plots built as strings, and a table of the latest records. Number, Rect and Text are the
 * shared pieces of every plot, and each plot function lays itself out in pixels with fixed
 * margins. Every record or report text placed in the page goes through HtmlText. The plots draw
 * yield.steps and yield.slots in the order given, so the Pareto's cumulative share and the
 * worst-first order depend on how ComputeYield sorts them.
 */
#include "cli/records/record_summary.h"

#include <algorithm>
#include <cstdio>

#include "cli/output/markup_text.h"

// These are declared in the header for tests, and the page's CSS repeats the PASS, FAIL and ERROR
// colours for the outcome cells.
const char* const PASS_COLOUR = "#2e7d32";
const char* const FAIL_COLOUR = "#c62828";
const char* const ERROR_COLOUR = "#ef6c00";
const char* const FINAL_COLOUR = "#64b5f6";

namespace {

// The latest records listed under the plots.
constexpr size_t kListedRecords = 200;

// Formats fixed-point text with the given number of digits after the point. snprintf truncates to
// the 32-byte buffer rather than overrunning it.
std::string Number(double value, int digits = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A ratio with no units shows "-" instead of dividing by zero. Otherwise it shows the share as a
// percent with one decimal, followed by the counts.
std::string Percent(const Ratio& ratio) {
    if (ratio.total == 0)
        return "-";
    return Number(ratio.share() * 100) + " % (" + std::to_string(ratio.passed) + " of " +
           std::to_string(ratio.total) + ")";
}

// A negative width or height is drawn as zero, because SVG does not accept negative sizes. The
// title becomes the tooltip and is escaped.
std::string Rect(double x, double y, double w, double h, const char* colour, const std::string& cls,
                 const std::string& title) {
    return "<rect class=\"" + cls + "\" x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
           Number(std::max(w, 0.0)) + "\" height=\"" + Number(std::max(h, 0.0)) + "\" fill=\"" +
           colour + "\"><title>" + HtmlText(title) + "</title></rect>";
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "start") {
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\">" +
           HtmlText(text) + "</text>";
}

// First-pass and final yield per day, side by side, 0..100 %.
std::string DaysPlot(const YieldReport& yield) {
    // plotHeight is 180 px. The 590 px between the left axis and the right margin are split into
    // one slot per day. With 5 days a slot is 118 px and each bar 40 px; with 30 days a slot is
    // about 19.7 px and a bar 5.8 px. From 74 days on, slot / 2 - 4 is negative and Rect draws the
    // bars with zero width.
    const double width = 640, height = 220, left = 40, bottom = 30, top = 10;
    double plotHeight = height - bottom - top;
    // There is at least one slot, so an empty report does not divide by zero; no bars are drawn in
    // that case.
    size_t days = std::max<size_t>(yield.days.size(), 1);
    double slot = (width - left - 10) / days;
    double bar = std::min(40.0, slot / 2 - 4);
    std::string svg = "<svg id=\"plot-days\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(width, 0) + "\" height=\"" + Number(height, 0) + "\">";
    // Grid lines are drawn at 0, 25, 50, 75 and 100 %, with 100 % at top and 0 % at top +
    // plotHeight. Each is labelled, right-aligned, to the left of the axis.
    for (int percent = 0; percent <= 100; percent += 25) {
        double y = top + plotHeight * (1 - percent / 100.0);
        svg += "<line x1=\"" + Number(left) + "\" x2=\"" + Number(width - 10) + "\" y1=\"" +
               Number(y) + "\" y2=\"" + Number(y) + "\" stroke=\"#ddd\"/>" +
               Text(left - 4, y + 4, std::to_string(percent) + "%", "end");
    }
    for (size_t i = 0; i < yield.days.size(); ++i) {
        const DayYield& day = yield.days[i];
        // The two bars sit on either side of the slot's centre with 4 px between them: the first
        // ends 2 px left of the centre and the second starts 2 px right of it.
        double x = left + i * slot + slot / 2 - bar - 2;
        double first = plotHeight * day.firstPass.share();
        double final = plotHeight * day.final.share();
        // Bars grow up from the baseline, so each y is the baseline minus the bar's height.
        svg += Rect(x, top + plotHeight - first, bar, first, PASS_COLOUR, "bar first-pass",
                    day.day + ": first-pass yield " + Percent(day.firstPass));
        svg += Rect(x + bar + 4, top + plotHeight - final, bar, final, FINAL_COLOUR, "bar final",
                    day.day + ": final yield " + Percent(day.final));
        svg += Text(left + i * slot + slot / 2, height - 10, day.day, "middle");
    }
    return svg + "</svg>";
}

// Horizontal bars, one per row, longest first, with counts; the Pareto's cumulative share after
// each bar.
std::string StepsPlot(const YieldReport& yield) {
    // Rows are 24 px high. Bars share the 350 px between the 170 px label column and the 120 px
    // right margin, where the count text goes.
    const double width = 640, rowHeight = 24, left = 170, right = 120;
    size_t rows = std::max<size_t>(yield.steps.size(), 1);
    double height = rows * rowHeight + 10;
    // most starts at 1, so the scale never divides by zero; the longest bar spans the full 350 px.
    size_t most = 1;
    size_t total = 0;
    for (const StepCount& step : yield.steps) {
        most = std::max(most, step.fail);
        total += step.fail;
    }
    std::string svg = "<svg id=\"plot-steps\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(width, 0) + "\" height=\"" + Number(height, 0) + "\">";
    if (yield.steps.empty())
        svg += Text(10, 20, "no unit failed");
    size_t cumulative = 0;
    for (size_t i = 0; i < yield.steps.size(); ++i) {
        const StepCount& step = yield.steps[i];
        // cumulative over total gives the Pareto share: fail counts of 6, 3 and 1 read 60, 90 and
        // 100 % in all. It is summed down the list in the order given.
        cumulative += step.fail;
        double y = 5 + i * rowHeight;
        double w = (width - left - right) * step.fail / most;
        svg += Text(left - 6, y + 16, step.step, "end");
        svg += Rect(left, y + 3, w, rowHeight - 6, FAIL_COLOUR, "bar fail",
                    step.step + ": " + std::to_string(step.fail) + " failed");
        svg += Text(left + w + 6, y + 16,
                    std::to_string(step.fail) + "  (" +
                        Number(100.0 * cumulative / std::max<size_t>(total, 1), 0) + " % in all)");
    }
    return svg + "</svg>";
}

// One stacked bar per slot: PASS, FAIL, ERROR, on a common scale; worst slot first.
std::string SlotsPlot(const YieldReport& yield) {
    // All slots use one scale: 320 px over the largest slot total. With a largest total of 40,
    // each record is 8 px, so slots can be compared by bar length.
    const double width = 640, rowHeight = 24, left = 170, right = 150;
    size_t rows = std::max<size_t>(yield.slots.size(), 1);
    double height = rows * rowHeight + 10;
    size_t most = 1;
    for (const SlotCount& slot : yield.slots)
        most = std::max(most, slot.pass + slot.fail + slot.error);
    double scale = (width - left - right) / most;
    std::string svg = "<svg id=\"plot-slots\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(width, 0) + "\" height=\"" + Number(height, 0) + "\">";
    for (size_t i = 0; i < yield.slots.size(); ++i) {
        const SlotCount& slot = yield.slots[i];
        double y = 5 + i * rowHeight;
        double x = left;
        svg += Text(left - 6, y + 16, slot.slot, "end");
        svg += Rect(x, y + 3, slot.pass * scale, rowHeight - 6, PASS_COLOUR, "bar pass",
                    slot.slot + ": " + std::to_string(slot.pass) + " PASS");
        // The segments are laid end to end, with x moving past each one, and the counts are
        // written after the last segment.
        x += slot.pass * scale;
        svg += Rect(x, y + 3, slot.fail * scale, rowHeight - 6, FAIL_COLOUR, "bar fail",
                    slot.slot + ": " + std::to_string(slot.fail) + " FAIL");
        x += slot.fail * scale;
        svg += Rect(x, y + 3, slot.error * scale, rowHeight - 6, ERROR_COLOUR, "bar error",
                    slot.slot + ": " + std::to_string(slot.error) + " ERROR");
        x += slot.error * scale;
        svg += Text(x + 6, y + 16,
                    std::to_string(slot.pass) + " / " + std::to_string(slot.fail) + " / " +
                        std::to_string(slot.error));
    }
    return svg + "</svg>";
}

// colour and what go into the page unescaped; every caller passes literals from this file.
std::string Legend(const char* colour, const char* what) {
    return std::string("<span class=\"key\"><span class=\"swatch\" style=\"background:") + colour +
           "\"></span>" + what + "</span>";
}

}  // namespace

// title is escaped both in the head and in the heading.
std::string RecordsSummaryHtml(const std::vector<UnitRecord>& records, const YieldReport& yield,
                               const std::string& title) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
        HtmlText(title) +
        "</title>\n<style>body{font-family:sans-serif;margin:2em;color:#222}"
        "table{border-collapse:collapse;margin:1em 0}th,td{border:1px solid #bbb;"
        "padding:.25em .6em;text-align:left;white-space:nowrap}svg{display:block;margin:.5em 0 "
        "1.5em}"
        "svg text{font-size:12px;fill:#333}.PASS{color:#2e7d32}.FAIL{color:#c62828}"
        ".ERROR{color:#ef6c00}.key{margin-right:1.5em}.swatch{display:inline-block;width:1em;"
        "height:1em;margin-right:.3em;vertical-align:middle}</style></head><body>\n";
    html += "<h1>" + HtmlText(title) + "</h1>\n<table id=\"yields\">\n";
    html += "<tr><th>records</th><td>" + std::to_string(yield.records) + " (" +
            std::to_string(yield.errors) + " ERROR: the station's, not the units')</td></tr>\n";
    html += "<tr><th>first-pass yield</th><td>" + Percent(yield.firstPass) + "</td></tr>\n";
    html += "<tr><th>retest yield</th><td>" + Percent(yield.retest) + "</td></tr>\n";
    html += "<tr><th>final yield</th><td>" + Percent(yield.final) + "</td></tr>\n</table>\n";
    html += "<h2>Yield per day</h2>\n<p>" + Legend(PASS_COLOUR, "first pass") +
            Legend(FINAL_COLOUR, "final") + "</p>\n" + DaysPlot(yield) + "\n";
    html += "<h2>Failed checks (Pareto)</h2>\n" + StepsPlot(yield) + "\n";
    html += "<h2>Outcomes per slot</h2>\n<p>" + Legend(PASS_COLOUR, "PASS") +
            Legend(FAIL_COLOUR, "FAIL") + Legend(ERROR_COLOUR, "ERROR") + "</p>\n" +
            SlotsPlot(yield) + "\n";
    html +=
        "<h2>Latest records</h2>\n<table id=\"records\">\n<tr><th>started</th><th>station"
        "</th><th>slot</th><th>unit</th><th>outcome</th><th>failed check</th><th>message"
        "</th></tr>\n";
    // Lists the last kListedRecords records, newest first, taking the vector's order as start
    // order. With 250 records, first is 50 and the loop runs from index 249 down to 50; with no
    // records, i-- > first ends at once.
    size_t first = records.size() > kListedRecords ? records.size() - kListedRecords : 0;
    for (size_t i = records.size(); i-- > first;) {
        const UnitRecord& r = records[i];
        std::string outcome = UnitOutcomeName(r.outcome);
        // The outcome name from UnitOutcomeName is also the cell's CSS class, so the .PASS, .FAIL
        // and .ERROR rules colour it. A record that supersedes another is marked as a retest.
        html += "<tr><td>" + HtmlText(r.started) + "</td><td>" + HtmlText(r.station) + "</td><td>" +
                HtmlText(r.slot) + "</td><td>" + HtmlText(r.label) +
                (r.supersedes.empty() ? "" : " (retest)") + "</td><td class=\"" + outcome + "\">" +
                outcome + "</td><td>" + HtmlText(r.failedStep) + "</td><td>" + HtmlText(r.message) +
                "</td></tr>\n";
    }
    return html + "</table>\n</body></html>\n";
}
