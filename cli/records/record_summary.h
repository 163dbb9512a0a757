#pragma once
// The records' summary for a person: one self-contained HTML page (no script, nothing fetched)
// with the yields, three plots drawn as inline SVG (first-pass and final yield per day; the
// Pareto of failed checks, with its cumulative share; the outcomes per slot, stacked) and the
// latest records.
#include <string>
#include <vector>

#include "cli/records/record_yield.h"
#include "cli/records/unit_record.h"

// The colours the plots use, so that a test can find them in a picture of the page.
extern const char* const PASS_COLOUR;   // #2e7d32
extern const char* const FAIL_COLOUR;   // #c62828
extern const char* const ERROR_COLOUR;  // #ef6c00
extern const char* const FINAL_COLOUR;  // #64b5f6

std::string RecordsSummaryHtml(const std::vector<UnitRecord>& records, const YieldReport& yield,
                               const std::string& title);
