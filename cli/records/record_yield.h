#pragma once
// Yields from a station's records, counted by units (labels), not by records:
//   - an attempt is a record that PASSed or FAILed; an ERROR is the station's failure and no
//     attempt of the module;
//   - the units counted in a window are those with an attempt in it;
//   - first-pass yield: the share of those units whose first attempt passed. The first attempt
//     is the unit's first ever, even when it falls before the window: a unit that failed
//     yesterday and passed today is no first pass today;
//   - retest yield: of the units whose first attempt failed and that were tried again in the
//     window, the share that passed a retest;
//   - final yield: the share whose latest attempt in the window passed;
//   - per slot: the records at each slot, ERRORs too, so that a bad fixture slot shows; per step:
//     the FAILs by the first check that failed; both sorted worst first (a Pareto); per day: the
//     yields of each UTC day's units.
#include <string>
#include <vector>

#include "cli/records/unit_record.h"

struct YieldWindow {
    std::string from;  // the first moment counted, UTC as the records give it; empty: no start
    std::string to;    // the first moment no longer counted; empty: no end
    bool contains(const std::string& time) const {
        return (from.empty() || time >= from) && (to.empty() || time < to);
    }
};

struct Ratio {
    size_t passed = 0;
    size_t total = 0;
    double share() const { return total ? static_cast<double>(passed) / total : 0.0; }
};

struct SlotCount {
    std::string slot;
    size_t pass = 0;
    size_t fail = 0;
    size_t error = 0;
};

struct StepCount {
    std::string step;
    size_t fail = 0;
};

struct DayYield {
    std::string day;  // 2026-12-13
    Ratio firstPass;
    Ratio final;
    size_t errors = 0;
};

struct YieldReport {
    size_t records = 0;  // in the window, ERRORs too
    size_t errors = 0;   // ERROR records in the window
    Ratio firstPass;
    Ratio retest;
    Ratio final;
    std::vector<SlotCount> slots;  // worst first: most FAILs and ERRORs
    std::vector<StepCount> steps;  // worst first
    std::vector<DayYield> days;    // in order
};

// records: all that the store holds (the window only chooses which are counted).
YieldReport ComputeYield(const std::vector<UnitRecord>& records, const YieldWindow& window);

// Reads a window's bound: 2026-12-13 or 2026-12-13T08:00:00Z (UTC). false with a message.
bool ParseWindowBound(const std::string& text, bool end, std::string* bound, std::string* error);
