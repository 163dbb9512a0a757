/*
 * Defines the fixed set of check-up checks and reads, validates and applies limits files.
 * ReadCheckupLimits parses the JSON and rejects anything outside the expected shape with a message
 * naming the offending key. It also checks each limit's unit against its CheckKind and hashes the
 * file's exact text. ReadLimitsFile wraps it for a path, and DefaultCheckupLimits runs it on
 * built-in text. FindLimit and WithinLimit are then used on each measured value to decide pass or
 * fail.
 */
#include "cli/checkup/checkup_limits.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "cli/files/cli_files.h"
#include "cli/library/sha256.h"

namespace {

// %g keeps figures short in messages: 5000 prints as 5000 and 0.5 as 0.5, without trailing zeros.
std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A number of the file, or false with a message.
bool ReadBound(const nlohmann::json& check, const char* key, const std::string& name,
               std::optional<double>* bound, std::string* error) {
    // An absent key leaves the bound unset and is no error; whether at least one bound exists is
    // checked by the caller.
    if (!check.contains(key))
        return true;
    if (!check[key].is_number()) {
        *error = "checks." + name + "." + key + " must be a number";
        return false;
    }
    *bound = check[key].get<double>();
    return true;
}

}  // namespace

const std::vector<CheckKind>& CheckKinds() {
    // Built once on first call; FindCheckKind returns pointers into this vector, which stay valid
    // for the rest of the program.
    static const std::vector<CheckKind> kinds = {
        {"handshake", "ms", "the port's opening and the login"},
        {"image", "ms", "waiting for the finger and reading its whole image"},
        {"image.mean_level", "levels", "the image's mean grey level, 0..15"},
        {"image.contrast", "levels", "the grey levels' standard deviation, 0..7.5"},
        {"image.coverage", "share", "the share of the image's blocks that hold ridges, 0..1"},
        {"image.ridge_clarity", "share", "how sharp the ridges are, 0..1"},
        {"enroll", "ms", "enrolling the finger into the scratch slot"},
        {"verify", "ms", "verifying the finger against the scratch slot"},
        {"verify.score", "score", "the module's match score of that verify"},
        {"identify", "ms", "searching the library for the finger"},
        {"delete", "ms", "emptying the scratch slot again"},
    };
    return kinds;
}

const CheckKind* FindCheckKind(const std::string& name) {
    for (const CheckKind& kind : CheckKinds())
        if (name == kind.name)
            return &kind;
    return nullptr;
}

bool ReadCheckupLimits(const std::string& text, CheckupLimits* limits, std::string* error) {
    // With a null callback and exceptions off, malformed JSON yields a discarded value instead of
    // throwing.
    nlohmann::json file = nlohmann::json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        *error = "is not a JSON object";
        return false;
    }
    if (!file.contains("limits") || !file["limits"].is_string() ||
        file["limits"].get<std::string>().empty()) {
        *error = "needs \"limits\": the version of these limits, as text";
        return false;
    }
    if (!file.contains("checks") || !file["checks"].is_object()) {
        *error = "needs \"checks\": an object of the checks and their limits";
        return false;
    }
    // Any top-level key other than these two is refused, so a misspelt key is reported rather than
    // passed over.
    for (auto it = file.begin(); it != file.end(); ++it) {
        if (it.key() != "limits" && it.key() != "checks") {
            *error = "has \"" + it.key() + "\", which is not part of a limits file";
            return false;
        }
    }
    CheckupLimits read;
    read.version = file["limits"].get<std::string>();
    // nlohmann::json keeps object keys sorted, so checks are read, and read.limits filled, in name
    // order rather than the file's order; the first error reported is for the first bad name in
    // that order.
    for (auto it = file["checks"].begin(); it != file["checks"].end(); ++it) {
        const std::string& name = it.key();
        const CheckKind* kind = FindCheckKind(name);
        if (!kind) {
            std::string known;
            for (const CheckKind& k : CheckKinds())
                known += std::string(known.empty() ? "" : ", ") + k.name;
            *error = "checks." + name + " is not a check of the check-up; the checks are " + known;
            return false;
        }
        const nlohmann::json& check = it.value();
        if (!check.is_object()) {
            *error = "checks." + name + " must be an object with min, max and unit";
            return false;
        }
        for (auto field = check.begin(); field != check.end(); ++field) {
            if (field.key() != "min" && field.key() != "max" && field.key() != "unit") {
                *error = "checks." + name + " has \"" + field.key() +
                         "\"; a check has min, max "
                         "and unit";
                return false;
            }
        }
        // The unit must equal the check's own exactly, so a limit written in other units is
        // refused rather than misread.
        if (!check.contains("unit") || !check["unit"].is_string() ||
            check["unit"].get<std::string>() != kind->unit) {
            *error = "checks." + name + " must give its unit, \"" + kind->unit + "\"";
            return false;
        }
        CheckLimit limit;
        limit.check = name;
        if (!ReadBound(check, "min", name, &limit.min, error) ||
            !ReadBound(check, "max", name, &limit.max, error))
            return false;
        if (!limit.min && !limit.max) {
            *error = "checks." + name + " gives neither min nor max";
            return false;
        }
        // Equal bounds are allowed and pin the check to one value.
        if (limit.min && limit.max && *limit.min > *limit.max) {
            *error = "checks." + name + ": min " + Figure(*limit.min) + " is above max " +
                     Figure(*limit.max);
            return false;
        }
        read.limits.push_back(limit);
    }
    // The hash covers the text as given, so a change of spacing or key order gives a different
    // hash even for the same limits.
    read.sha256 = Sha256Hex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (read.sha256.empty()) {
        *error = "cannot be hashed (SHA-256 is not available)";
        return false;
    }
    *limits = read;
    return true;
}

bool ReadLimitsFile(const std::string& path, CheckupLimits* limits, std::string* error) {
    // A limits file is a page of text; anything near a megabyte is something else.
    std::vector<unsigned char> bytes;
    // 1 << 20 is 1,048,576 bytes.
    if (!ReadWholeFile(path, 1 << 20, &bytes, error)) {
        *error = "--limits: " + *error;
        return false;
    }
    std::string reason;
    if (!ReadCheckupLimits(std::string(bytes.begin(), bytes.end()), limits, &reason)) {
        *error = "--limits " + path + " " + reason;
        return false;
    }
    return true;
}

const std::string& DefaultLimitsText() {
    // The least a sound module shows; a factory writes its own file.
    static const std::string text =
        "{\n"
        "  \"limits\": \"quorvel-default-1\",\n"
        "  \"checks\": {\n"
        "    \"handshake\": {\"max\": 5000, \"unit\": \"ms\"},\n"
        "    \"image.contrast\": {\"min\": 1.0, \"unit\": \"levels\"},\n"
        "    \"image.coverage\": {\"min\": 0.5, \"unit\": \"share\"},\n"
        "    \"image.ridge_clarity\": {\"min\": 0.2, \"unit\": \"share\"},\n"
        "    \"verify.score\": {\"min\": 80, \"unit\": \"score\"}\n"
        "  }\n"
        "}\n";
    return text;
}

CheckupLimits DefaultCheckupLimits() {
    CheckupLimits limits;
    std::string error;
    // The error is ignored; if the text failed to read, the result would be a default-constructed
    // CheckupLimits with no limits.
    ReadCheckupLimits(DefaultLimitsText(), &limits, &error);
    return limits;
}

const CheckLimit* FindLimit(const CheckupLimits& limits, const std::string& check) {
    // A linear search returning the first check of that name; the names come from JSON object
    // keys, so each appears at most once.
    for (const CheckLimit& limit : limits.limits)
        if (limit.check == check)
            return &limit;
    return nullptr;
}

bool WithinLimit(const CheckLimit* limit, double value, const std::string& unit, std::string* why) {
    if (!limit)
        return true;
    // The comparisons are strict, so a value equal to min or max meets the limit; min is tested
    // first, so only one reason is given.
    if (limit->min && value < *limit->min) {
        *why = Figure(value) + " " + unit + " is below the least " + Figure(*limit->min);
        return false;
    }
    if (limit->max && value > *limit->max) {
        *why = Figure(value) + " " + unit + " is above the greatest " + Figure(*limit->max);
        return false;
    }
    return true;
}
