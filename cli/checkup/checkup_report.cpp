/*
 * Turns a filled CheckupReport into its two outputs: CheckupJson builds an ordered JSON object for
 * scripts, and CheckupHtml builds one self-contained HTML page for a person, with the finger image
 * embedded as a base64 PNG data URI. Both read the same fields, and the image figures appear in
 * either only when hasImage is set. Figures are rounded to three decimals in the JSON and printed
 * with fixed decimals on the page, where the free texts go through HtmlText.
 */
#include "cli/checkup/checkup_report.h"

#include <cstdio>

#include "cli/files/cli_files.h"
#include "cli/output/json_text.h"
#include "cli/output/markup_text.h"
#include "cli/output/program_version.h"

namespace {

// Standard base64 with '=' padding. Each group of three bytes becomes four characters, and a short
// last group is padded, so two bytes give three characters and one '=', and one byte gives two
// characters and '=='. An empty vector gives an empty string.
std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The group is packed into 24 bits, first byte highest; missing bytes stay zero, so the
        // shifts below still read defined bits.
        unsigned value = bytes[i] << 16;
        if (i + 1 < bytes.size())
            value |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            value |= bytes[i + 2];
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
    }
    return text;
}

// Prints value with exactly digits decimals, rounded by snprintf: Fixed(0.4567, 2) gives "0.46".
std::string Fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A figure rounded for the report, so that the JSON does not carry binary noise.
double Rounded(double value) {
    // Three decimals, half rounded up: 7.12345 scales to 7123.95, adding 0.5 gives 7124.45,
    // truncation gives 7124, so the result is 7.124.
    return static_cast<double>(static_cast<long>(value * 1000 + 0.5)) / 1000;
}

// One name and value row of a two-column table, with both cells escaped.
std::string Row(const std::string& name, const std::string& value) {
    return "<tr><th>" + HtmlText(name) + "</th><td>" + HtmlText(value) + "</td></tr>\n";
}

}  // namespace

std::string CheckupJson(const CheckupReport& report) {
    nlohmann::ordered_json json;
    json["report"] = "quorvel-checkup";
    json["program_version"] = QUORVEL_CLI_VERSION;
    json["created"] = report.created;
    json["passed"] = report.passed;
    json["port"] = report.port;
    json["rate"] = report.baudRate;
    json["login"] = report.login;
    json["scratch_slot"] = report.scratchSlot;
    if (report.hasImage) {
        json["image_quality"] = {{"mean_level", Rounded(report.quality.meanLevel)},
                                 {"contrast", Rounded(report.quality.contrast)},
                                 {"coverage", Rounded(report.quality.coverage)},
                                 {"ridge_clarity", Rounded(report.quality.ridgeClarity)}};
    }
    // Set before the loop so that a report with no steps still carries an empty array rather than
    // null.
    json["steps"] = nlohmann::ordered_json::array();
    for (const CheckupStep& step : report.steps) {
        json["steps"].push_back({{"step", step.name},
                                 {"outcome", step.outcome},
                                 {"ms", step.ms},
                                 {"detail", step.detail}});
    }
    json["limits"] = {{"version", report.limitsVersion}, {"sha256", report.limitsHash}};
    json["checks"] = nlohmann::ordered_json::array();
    for (const CheckupCheck& check : report.checks) {
        nlohmann::ordered_json row;
        row["check"] = check.name;
        // Only the measured value is rounded. A skipped check has no value and is written as null,
        // and so is a missing min or max.
        row["value"] = check.value ? nlohmann::ordered_json(Rounded(*check.value)) : nullptr;
        row["unit"] = check.unit;
        row["min"] = check.min ? nlohmann::ordered_json(*check.min) : nullptr;
        row["max"] = check.max ? nlohmann::ordered_json(*check.max) : nullptr;
        row["outcome"] = check.outcome;
        row["detail"] = check.detail;
        json["checks"].push_back(row);
    }
    // Indented by two spaces, with a closing newline so the file ends in one.
    return JsonText(json, 2) + "\n";
}

std::string CheckupHtml(const CheckupReport& report) {
    std::string verdict = report.passed ? "PASS" : "FAIL";
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>Module checkup: " +
        verdict +
        "</title>\n"
        "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;"
        "margin:1em 0}th,td{border:1px solid #999;padding:.3em .6em;text-align:left}"
        ".pass{color:#060}.fail{color:#b00}.skipped{color:#777}"
        "img{border:1px solid #999;image-rendering:pixelated}</style></head><body>\n";
    // The verdict's class picks the green or red style defined above.
    html += "<h1>Module checkup: <span class=\"" + std::string(report.passed ? "pass" : "fail") +
            "\">" + verdict + "</span></h1>\n<table>\n";
    html += Row("created", report.created) + Row("port", report.port) +
            Row("rate", std::to_string(report.baudRate) + " baud") + Row("login", report.login) +
            Row("scratch slot", std::to_string(report.scratchSlot)) +
            Row("program", std::string("quorvel-cli ") + QUORVEL_CLI_VERSION) + "</table>\n";
    html +=
        "<h2>Steps</h2>\n<table>\n<tr><th>step</th><th>outcome</th><th>ms</th>"
        "<th>detail</th></tr>\n";
    for (const CheckupStep& step : report.steps) {
        // The outcome word doubles as the cell's class, so pass, fail and skipped take the styles
        // of the same names.
        html += "<tr><td>" + HtmlText(step.name) + "</td><td class=\"" + step.outcome + "\">" +
                step.outcome + "</td><td>" + std::to_string(step.ms) + "</td><td>" +
                HtmlText(step.detail) + "</td></tr>\n";
    }
    html += "</table>\n";
    html += "<h2>Checks (limits " + HtmlText(report.limitsVersion) +
            ")</h2>\n<table>\n<tr><th>check</th><th>value</th><th>least</th><th>greatest</th>"
            "<th>outcome</th><th>detail</th></tr>\n";
    // Three decimals for a value or limit, an empty cell when it is absent.
    auto figure = [](const std::optional<double>& value) {
        return value ? HtmlText(Fixed(*value, 3)) : std::string();
    };
    for (const CheckupCheck& check : report.checks) {
        // The unit follows only a present value, so a skipped check's value cell stays empty.
        std::string unit = check.value ? " " + HtmlText(check.unit) : "";
        html += "<tr><td>" + HtmlText(check.name) + "</td><td>" + figure(check.value) + unit +
                "</td><td>" + figure(check.min) + "</td><td>" + figure(check.max) +
                "</td><td class=\"" + check.outcome + "\">" + check.outcome + "</td><td>" +
                HtmlText(check.detail) + "</td></tr>\n";
    }
    html += "</table>\n";
    if (report.hasImage) {
        const ImageQuality& q = report.quality;
        // Coverage is a share 0..1 shown as a percentage: 0.8125 prints as 81.3 %.
        html += "<h2>Finger image</h2>\n<table>\n" +
                Row("mean grey level", Fixed(q.meanLevel, 2) + " of 15") +
                Row("contrast", Fixed(q.contrast, 2) + " levels") +
                Row("coverage", Fixed(q.coverage * 100, 1) + " %") +
                Row("ridge clarity", Fixed(q.ridgeClarity, 3)) + "</table>\n";
        // The PNG is inlined as a data URI, so the page needs no file beside it.
        html +=
            "<img alt=\"finger image, 256 x 288\" width=\"256\" height=\"288\" "
            "src=\"data:image/png;base64," +
            Base64(report.png) + "\">\n";
    }
    return html + "</body></html>\n";
}

void AddCheckupPaths(const std::string& folder, std::vector<RunPath>* paths) {
    AddReportPaths("the report folder", "the report", folder,
                   {CHECKUP_JSON_FILE, CHECKUP_HTML_FILE}, paths);
}
