#pragma once
// What `quorvel-cli campaign DIR` was asked to do, read and checked before the port is touched.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/library/slot_range.h"

enum CampaignMode {
    CAMPAIGN_RUN,            // enrol, attempts, comparisons, slots put back, figures written
    CAMPAIGN_PLAN,           // --plan RATE: the fingers, attempts and line time a claim needs
    CAMPAIGN_RESTORE_SLOTS,  // --restore-slots: put back what the scratch slots held
};

// Places a finger on a simulated module's sensor as an operator would (0 lifts it), in a
// condition, its next capture numbered `capture`; the program that runs the simulated module
// gives it.
using PresentFinger = bool (*)(int finger, const std::string& condition, uint32_t capture);

struct CampaignRequest {
    CampaignMode mode = CAMPAIGN_RUN;
    std::string folder;
    int fingers = 10;
    int attempts = 5;
    SlotRange slots;                   // the scratch slots, one per finger from slots.from
    int level = 0;                     // the security level to set, 1..5; 0: the module's own
    std::string condition = "normal";  // --simulate: how the fingers lie in the attempts
    uint32_t seed = 1;                 // --simulate: which captures the fingers give
    std::vector<int> persons;          // the person of fingers 1, 2, ...; empty when not said
    bool resume = false;
    double claimRate = 0;  // --plan: the rate to claim below
    bool simulate = false;
    // --simulate: how the campaign places each finger instead of asking an operator.
    PresentFinger presentFinger = nullptr;
    bool quiet = false;
    std::string module;  // the port and rate, as the report names the module
};

// The first and last slot of the default scratch range for `fingers` fingers: from slot 100.
enum { DEFAULT_FIRST_SCRATCH_SLOT = 100 };
// The most fingers and attempts a campaign takes.
enum { MOST_CAMPAIGN_FINGERS = 1000, MOST_CAMPAIGN_ATTEMPTS = 1000 };
