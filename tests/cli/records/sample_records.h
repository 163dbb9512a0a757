/*
 * Builds a filled-in UnitRecord for the record tests, with fixed station, operator, software and
 * limits fields, a fresh id, and the given label, outcome, start time and slot. It adds three
 * steps whose values and outcomes follow the outcome. The start time defaults to the current UTC
 * time, and the end time equals the start.
 */
#pragma once
// Records made up for the record tests: a unit at a slot, with a few checks.
#include <string>

#include "cli/records/unit_record.h"

inline UnitRecord SampleRecord(const std::string& label, UnitOutcome outcome,
                               const std::string& started = UtcMillisecondTimestamp(),
                               const std::string& slot = "slot-1") {
    UnitRecord record;
    record.id = NewRecordId();
    record.station = "bench-a";
    record.slot = slot;
    record.label = label;
    record.labelSource = "file";
    record.operatorName = "Li Wei";
    record.software = "quorvel-cli 0.9.0";
    record.limitsVersion = "incoming-1";
    // Sixty-four characters, the length of a hex SHA-256 digest.
    record.limitsHash = std::string(64, 'a');
    record.started = started;
    record.ended = started;
    record.outcome = outcome;
    record.steps.push_back({"handshake", 120.0, "ms", std::nullopt, 5000.0, "pass", "logged in"});
    // With Fail the coverage is 0.25, below the 0.5 low limit, and the step fails; otherwise it is
    // 0.9 and passes.
    record.steps.push_back({"image.coverage", outcome == UnitOutcome::Fail ? 0.25 : 0.9, "share",
                            0.5, std::nullopt, outcome == UnitOutcome::Fail ? "fail" : "pass", ""});
    record.steps.push_back({"enroll", std::nullopt, "ms", std::nullopt, std::nullopt,
                            outcome == UnitOutcome::Fail ? "skipped" : "pass", "Chinese: 指纹"});
    // Only Fail and Error name a failed step; a Pass record leaves failedStep as it was
    // default-constructed.
    if (outcome == UnitOutcome::Fail)
        record.failedStep = "image.coverage";
    if (outcome == UnitOutcome::Error)
        record.failedStep = "handshake";
    record.message = std::string(UnitOutcomeName(outcome)) + " at " + slot;
    return record;
}
