#pragma once
// quorvel-cli campaign DIR: an accuracy campaign on the module (or the simulated one), kept in
// DIR/campaign.db and written out as figures and a report in DIR.
//
// 1. The scratch slots are backed up into DIR/slots-before (a backup folder as `backup` writes it).
// 2. The module's security level is read (and kept, to be put back), then set, when asked.
// 3. Each finger is enrolled into its scratch slot (two placings merged), and its template read
//    back into the store.
// 4. Genuine attempts, in rounds over the fingers (never one finger twice running): a capture, a
//    feature extraction, the features read to the host, a match against the finger's own template
//    on the module. A capture that finds no finger in time, or an extraction that fails, is a
//    failure to acquire and has no score.
// 5. Impostor comparisons, with no finger: each attempt's features written back and matched on the
//    module against every other finger's template.
// 6. Each security level's threshold is learned from the module (level_thresholds.h): recorded
//    comparisons run again at the level, its bracket kept in the store as it is learned.
// 7. The scratch slots get back what they held, the module its own level; the figures and the
//    report are written.
// A run stopped anywhere continues with --resume at the step where it stopped.
#include <vector>

#include "cli/campaign/campaign_request.h"
#include "cli/files/run_path.h"
#include "cli/result/action_result.h"

// What a campaign writes: its folder, the store, the figures and the report in it, and the folder
// its scratch slots are backed up into (nothing for a plan).
void AddCampaignPaths(const CampaignRequest& request, std::vector<RunPath>* paths);

void RunCampaign(const CampaignRequest& request, ActionResult* result);

// --plan: needs no module.
void RunCampaignPlan(const CampaignRequest& request, int baudRate, ActionResult* result);
