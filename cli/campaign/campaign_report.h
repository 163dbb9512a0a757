#pragma once
// report.html of a campaign: self-contained (no script, no file beside it), so that it opens
// offline. The DET curve on normal-deviate axes and the two score histograms are drawn as inline
// SVG by this file: no plotting library offers probit axes, and one that could be bent to them
// would put megabytes of script into every report for two simple charts.
#include <map>
#include <string>
#include <vector>

#include "cli/campaign/campaign_scores.h"
#include "cli/campaign/level_thresholds.h"

// `levels`: the rates at each security level's learned threshold, a row each.
std::string CampaignReportHtml(const CampaignScores& scores,
                               const std::map<std::string, std::string>& settings, int threshold,
                               const std::vector<LevelRates>& levels);

// The reporting items and whether the campaign recorded each: (item, what was recorded or "").
std::map<std::string, std::string> CampaignChecklist(
    const CampaignScores& scores, const std::map<std::string, std::string>& settings);
