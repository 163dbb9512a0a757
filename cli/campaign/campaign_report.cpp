/*
 * Builds a self-contained HTML page from campaign scores and settings. The page holds a summary
 * paragraph with the censoring warning and the EER, a DET curve and score histograms drawn as
 * inline SVG, and a table of rates every 10 score points plus the match threshold. It also holds
 * per-level and per-finger tables and the reporting checklist. Numbers go through Number and
 * Percent, rates through RateCell, and every setting, note or checklist text passes through
 * HtmlText before it enters the page. CampaignChecklist is also called by the JSON writer, so both
 * outputs list the same items.
 */
#include "cli/campaign/campaign_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/campaign/equal_error_rate.h"
#include "cli/campaign/error_rates.h"
#include "cli/campaign/exact_interval.h"
#include "cli/campaign/finger_breakdown.h"
#include "cli/campaign/normal_deviate.h"
#include "cli/output/markup_text.h"

namespace {

// Formats with a printf format into a 64-byte buffer, one decimal by default: 12.345 gives "12.3".
std::string Number(double value, const char* format = "%.1f") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Percent(double rate) {
    // Rates under 0.1 % get four decimals so they do not print as 0.00 %: 0.00005 gives "0.0050
    // %". A rate of 0 and larger rates get two decimals.
    if (rate > 0 && rate < 0.001)
        return Number(100 * rate, "%.4f") + " %";
    return Number(100 * rate, "%.2f") + " %";
}

// A rate with its exact interval, or its rule-of-3 bound when no error was seen.
std::string RateCell(const ErrorCount& count) {
    // With no trials the cell shows a dash entity instead of a rate.
    if (count.trials == 0)
        return "&ndash;";
    // A censored count is shown as the range from its known rate to its highest, with no interval.
    if (count.censored())
        return Percent(count.rate()) + " to " + Percent(count.highest()) + " <small>(" +
               std::to_string(count.unknown) + " hidden)</small>";
    RateInterval interval = ClopperPearson(count.errors, count.trials);
    // 2 errors in 50 trials read "2/50 = 4.00 %", followed by the exact interval in brackets. With
    // 0 errors the rule-of-3 bound is added inside the same small tag.
    std::string text = std::to_string(count.errors) + "/" + std::to_string(count.trials) + " = " +
                       Percent(count.rate()) + " <small>[" + Percent(interval.low) + ", " +
                       Percent(interval.high) + "]";
    if (count.errors == 0)
        text += "; rule of 3: &lt; " + Percent(RuleOfThree(count.trials));
    return text + "</small>";
}

// The DET curve: false non-match rate against false match rate, both on normal-deviate axes.
std::string DetSvg(const CampaignScores& scores) {
    const double width = 520, height = 440, left = 70, right = 20, top = 20, bottom = 60;
    // Both axes run from 0.001 % to 50 %. Rates outside that span are clamped to the nearer end,
    // so a rate of 0 is drawn on the lowest edge.
    const double lowest = 1e-5, highest = 0.5;
    double zLow = NormalDeviate(lowest), zHigh = NormalDeviate(highest);
    // Maps a rate's normal deviate linearly onto the width between the margins: 1e-5 lands at x 70
    // and 0.5 at 520 - 20 = 500.
    auto x = [&](double rate) {
        double z = NormalDeviate(std::clamp(rate, lowest, highest));
        return left + (z - zLow) / (zHigh - zLow) * (width - left - right);
    };
    // SVG y grows downward, so the scaled deviate is subtracted from the bottom edge: 1e-5 lands
    // at y 380 and 0.5 at 440 - 60 - 360 = 20, the top margin.
    auto y = [&](double rate) {
        double z = NormalDeviate(std::clamp(rate, lowest, highest));
        return height - bottom - (z - zLow) / (zHigh - zLow) * (height - top - bottom);
    };
    std::string svg = "<svg id=\"det\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(width, "%.0f") + "\" height=\"" + Number(height, "%.0f") +
                      "\" role=\"img\" aria-label=\"DET curve\">";
    const double ticks[] = {1e-5, 1e-4, 1e-3, 0.01, 0.05, 0.2, 0.5};
    const char* labels[] = {"0.001 %", "0.01 %", "0.1 %", "1 %", "5 %", "20 %", "50 %"};
    // Seven ticks, matching the ticks and labels arrays. Each tick draws a vertical and a
    // horizontal grid line and writes the same label on both axes.
    for (size_t i = 0; i < 7; ++i) {
        std::string tx = Number(x(ticks[i])), ty = Number(y(ticks[i]));
        svg += "<line x1=\"" + tx + "\" y1=\"" + Number(top) + "\" x2=\"" + tx + "\" y2=\"" +
               Number(height - bottom) + "\" stroke=\"#ddd\"/>";
        svg += "<line x1=\"" + Number(left) + "\" y1=\"" + ty + "\" x2=\"" + Number(width - right) +
               "\" y2=\"" + ty + "\" stroke=\"#ddd\"/>";
        svg += "<text x=\"" + tx + "\" y=\"" + Number(height - bottom + 16) +
               "\" font-size=\"11\" text-anchor=\"middle\">" + labels[i] + "</text>";
        svg += "<text x=\"" + Number(left - 6) + "\" y=\"" + ty +
               "\" font-size=\"11\" text-anchor=\"end\" dominant-baseline=\"middle\">" + labels[i] +
               "</text>";
    }
    svg += "<text x=\"" + Number((left + width - right) / 2) + "\" y=\"" + Number(height - 14) +
           "\" font-size=\"12\" text-anchor=\"middle\">false match rate (normal deviate "
           "scale)</text>";
    svg += "<text transform=\"translate(16," + Number((top + height - bottom) / 2) +
           ") rotate(-90)\" font-size=\"12\" text-anchor=\"middle\">false non-match rate</text>";
    std::string points;
    for (const ErrorRates& r : RateCurve(scores)) {
        // Thresholds where either rate has no trials or is censored are left off the curve, since
        // they give no single point.
        if (r.fnmr.trials == 0 || r.fmr.trials == 0 || r.fnmr.censored() || r.fmr.censored())
            continue;
        points += Number(x(r.fmr.rate())) + "," + Number(y(r.fnmr.rate())) + " ";
    }
    // With no usable threshold no polyline is written, and only the grid and frame are drawn.
    if (!points.empty())
        svg += "<polyline fill=\"none\" stroke=\"#c0392b\" stroke-width=\"2\" points=\"" + points +
               "\"/>";
    svg += "<rect x=\"" + Number(left) + "\" y=\"" + Number(top) + "\" width=\"" +
           Number(width - left - right) + "\" height=\"" + Number(height - top - bottom) +
           "\" fill=\"none\" stroke=\"#333\"/></svg>";
    return svg;
}

// The genuine and impostor score histograms, in bins of 10, on one scale.
std::string HistogramSvg(const CampaignScores& scores) {
    const double width = 640, height = 260, left = 50, bottom = 40, top = 20;
    // The highest score among impostor comparisons and acquired genuine attempts sets the bin
    // count, with unacquired attempts counting as 0. A highest of 137 gives 137 / 10 + 1 = 14 bins
    // and puts 137 in bin 13.
    int most = 0;
    for (const GenuineAttempt& a : scores.genuine)
        most = std::max(most, a.acquired ? a.score : 0);
    for (const ImpostorComparison& c : scores.impostor)
        most = std::max(most, c.score);
    int bins = most / 10 + 1;
    std::vector<int> genuine(static_cast<size_t>(bins)), impostor(static_cast<size_t>(bins));
    for (const GenuineAttempt& a : scores.genuine) {
        if (a.acquired)
            ++genuine[static_cast<size_t>(a.score / 10)];
    }
    for (const ImpostorComparison& c : scores.impostor)
        ++impostor[static_cast<size_t>(c.score / 10)];
    // Each histogram as shares of its own scores, so that both show whatever their sizes.
    auto share = [](const std::vector<int>& counts, size_t i) {
        long total = 0;
        for (int c : counts)
            total += c;
        return total ? static_cast<double>(counts[i]) / static_cast<double>(total) : 0.0;
    };
    // Starting at 0.01 keeps the divisor above 0 when both histograms are empty, and then no bar
    // is drawn. Otherwise the tallest share of either kind fills the plot height.
    double tallest = 0.01;
    for (size_t i = 0; i < static_cast<size_t>(bins); ++i)
        tallest = std::max({tallest, share(genuine, i), share(impostor, i)});
    // Ten pixels are kept free at the right edge.
    double binWidth = (width - left - 10) / bins;
    std::string svg = "<svg id=\"histograms\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(width, "%.0f") + "\" height=\"" + Number(height, "%.0f") +
                      "\" role=\"img\" aria-label=\"score histograms\">";
    for (size_t i = 0; i < static_cast<size_t>(bins); ++i) {
        for (int kind = 0; kind < 2; ++kind) {
            // Kind 0 is the impostor bar, drawn first, and kind 1 the genuine bar drawn over it in
            // the same bin; a bin with no share draws nothing.
            double h =
                (kind ? share(genuine, i) : share(impostor, i)) / tallest * (height - top - bottom);
            if (h <= 0)
                continue;
            svg += "<rect x=\"" + Number(left + binWidth * static_cast<double>(i)) + "\" y=\"" +
                   Number(height - bottom - h) + "\" width=\"" + Number(binWidth) + "\" height=\"" +
                   Number(h) + "\" fill=\"" +
                   (kind ? "rgba(39,174,96,0.6)" : "rgba(192,57,43,0.6)") + "\"/>";
        }
        // Labels every bins / 10 bins, and at least every bin: 14 bins are each labelled, while 25
        // bins are labelled every second bin, as 0, 20, 40 and on.
        if (i % std::max<size_t>(1, static_cast<size_t>(bins) / 10) == 0)
            svg += "<text x=\"" + Number(left + binWidth * static_cast<double>(i)) + "\" y=\"" +
                   Number(height - bottom + 14) + "\" font-size=\"11\">" + std::to_string(i * 10) +
                   "</text>";
    }
    svg += "<text x=\"" + Number(left) + "\" y=\"" + Number(height - 8) +
           "\" font-size=\"12\">score (bins of 10); red: impostor, green: genuine, each as a "
           "share of its own scores</text>";
    svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(height - bottom) + "\" x2=\"" +
           Number(width - 10) + "\" y2=\"" + Number(height - bottom) + "\" stroke=\"#333\"/></svg>";
    return svg;
}

std::string Setting(const std::map<std::string, std::string>& settings, const std::string& name) {
    // A missing setting reads as an empty string.
    auto found = settings.find(name);
    return found == settings.end() ? "" : found->second;
}

}  // namespace

std::map<std::string, std::string> CampaignChecklist(
    const CampaignScores& scores, const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> items;
    // An empty value means the item was not recorded: the report shows it in the missing style and
    // the JSON writes null.
    std::string simulated = Setting(settings, "simulated") == "yes" ? " (simulated)" : "";
    items["module and its parameters"] =
        Setting(settings, "module").empty() ? "" : Setting(settings, "module") + simulated;
    std::string level = Setting(settings, "level");
    // A level of 0 is treated like no level set.
    items["security level"] = level.empty() || level == "0" ? "" : level;
    std::string persons = Setting(settings, "persons");
    // The population always has a finger count; only its persons part says when the persons were
    // not given.
    items["population"] = std::to_string(scores.fingers.size()) + " fingers" +
                          (persons.empty() ? ", persons not said" : ", persons " + persons);
    items["attempts"] = Setting(settings, "attempts") + " genuine attempts per finger, " +
                        std::to_string(scores.impostor.size()) + " impostor comparisons";
    // These two have no source in the settings and are always empty, so they always show as not
    // recorded.
    items["time between enrolment and verification"] = "";
    items["exclusions"] = "";
    // std::map yields the items in alphabetical order of their names, and both outputs show them
    // in that order.
    return items;
}

std::string CampaignReportHtml(const CampaignScores& scores,
                               const std::map<std::string, std::string>& settings, int threshold,
                               const std::vector<LevelRates>& levels) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Quorvel accuracy campaign</title><style>"
        "body{font-family:sans-serif;margin:2em;max-width:60em}"
        "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 8px;"
        "text-align:left}th{background:#f4f4f4}.missing{color:#b00;font-weight:bold}"
        "</style></head><body>\n<h1>Accuracy campaign</h1>\n";
    html += "<p>Started " + HtmlText(Setting(settings, "started")) + "; " +
            std::to_string(scores.fingers.size()) + " fingers, " +
            HtmlText(Setting(settings, "attempts")) + " attempts each, condition " +
            HtmlText(Setting(settings, "condition")) +
            (Setting(settings, "simulated") == "yes" ? ", on the simulated module" : "") +
            ". A score of at least the threshold is a match.</p>\n";
    // The warning uses the missing style so that the censoring stands out.
    if (scores.censoredBelow > 0)
        html += "<p class=\"missing\" id=\"censored\">The module hides its scores below " +
                std::to_string(scores.censoredBelow) +
                ": below that threshold the curve is censored, and rates there are ranges.</p>\n";
    EqualErrorRate eer = FindEqualErrorRate(scores);
    html += "<p id=\"eer\">EER: " +
            (eer.reached ? Percent(eer.rate) + " at threshold " + std::to_string(eer.threshold)
                         : "not reached: " + HtmlText(eer.why)) +
            ".</p>\n";

    html += "<h2>DET curve</h2>\n" + DetSvg(scores) + "\n<h2>Score histograms</h2>\n" +
            HistogramSvg(scores) + "\n";

    html +=
        "<h2>Rates</h2>\n<table id=\"rates\"><tr><th>threshold</th><th>FNMR</th><th>FMR</th>"
        "<th>same-person FMR</th></tr>\n";
    // Rows run every 10 from 0 to 200, plus the match threshold. Sorting and removing duplicates
    // puts that threshold in order and avoids a second row when it is already a multiple of 10: 85
    // adds a row between 80 and 90, while 80 adds none.
    std::vector<int> thresholds;
    for (int t = 0; t <= 200; t += 10)
        thresholds.push_back(t);
    thresholds.push_back(threshold);
    std::sort(thresholds.begin(), thresholds.end());
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    for (int t : thresholds) {
        ErrorRates r = RatesAt(scores, t);
        // The match threshold's row is bold.
        html += std::string("<tr") + (t == threshold ? " style=\"font-weight:bold\"" : "") +
                "><td>" + std::to_string(t) + "</td><td>" + RateCell(r.fnmr) + "</td><td>" +
                RateCell(r.fmr) + "</td><td>" + RateCell(r.samePersonFmr) + "</td></tr>\n";
    }
    // FTE and FTA are shown once, taken at the match threshold.
    ErrorRates any = RatesAt(scores, threshold);
    html += "</table>\n<p>FTE " + RateCell(any.fte) + "; FTA " + RateCell(any.fta) +
            ". Intervals are exact (Clopper-Pearson) at 95 %; every threshold is in "
            "campaign.json.</p>\n";

    if (!levels.empty()) {
        html +=
            "<h2>Rates at each security level</h2>\n<p>The module does not tell its thresholds: "
            "each was learned by running recorded comparisons again at the level.</p>\n"
            "<table id=\"levels\"><tr><th>level</th><th>threshold learned</th><th>FNMR</th>"
            "<th>FMR</th><th>same-person FMR</th></tr>\n";
        for (const LevelRates& l : levels) {
            // The level's note fills the learned-threshold column and is escaped like the
            // settings.
            html += "<tr><td>" + std::to_string(l.level) + "</td><td>" + HtmlText(l.note) +
                    "</td><td>" + RateCell(l.rates.fnmr) + "</td><td>" + RateCell(l.rates.fmr) +
                    "</td><td>" + RateCell(l.rates.samePersonFmr) + "</td></tr>\n";
        }
        html += "</table>\n";
    }
    html += "<h2>Errors per finger at " + std::to_string(threshold) +
            "</h2>\n<table id=\"fingers\"><tr><th>finger</th><th>enrolled</th><th>attempts</th>"
            "<th>FTA</th><th>false non-matches</th><th>false matches as attempt</th>"
            "<th>false matches as template</th></tr>\n";
    for (const FingerErrors& f : FingerBreakdown(scores, threshold)) {
        // Counts per finger are at the match threshold, the same breakdown campaign.json holds.
        html += "<tr><td>" + std::to_string(f.finger) + "</td><td>" + (f.enrolled ? "yes" : "no") +
                "</td><td>" + std::to_string(f.attempts) + "</td><td>" +
                std::to_string(f.failedToAcquire) + "</td><td>" +
                std::to_string(f.falseNonMatches) + "</td><td>" +
                std::to_string(f.probeFalseMatches) + "</td><td>" +
                std::to_string(f.templateFalseMatches) + "</td></tr>\n";
    }
    html += "</table>\n<h2>Reporting checklist</h2>\n<ul id=\"checklist\">\n";
    // Items with an empty value get the missing style and the words "not recorded".
    for (const auto& item : CampaignChecklist(scores, settings)) {
        html += "<li>" + HtmlText(item.first) + ": " +
                (item.second.empty() ? "<span class=\"missing\">not recorded</span>"
                                     : HtmlText(item.second)) +
                "</li>\n";
    }
    return html + "</ul>\n</body></html>\n";
}
