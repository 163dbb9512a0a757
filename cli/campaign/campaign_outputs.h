#pragma once
// A campaign's figures written into its folder, from what its store holds:
//   genuine.txt, impostor.txt  one score a line, as pyeer reads them (impostor: pairs of different
//                              persons' fingers)
//   scores-4col.txt            "claimed real label score" a line, as bob.measure's 4-column reader
//                              takes them
//   scores.csv                 every attempt and comparison, with its fingers and condition
//   campaign.json              the settings, the rates at every threshold with their intervals, the
//                              rates at each security level's learned threshold, the EER, the
//                              errors per finger, the censoring, the checklist
//   report.html                the same for a person, self-contained (see campaign_report.h)
#include <map>
#include <string>
#include <vector>

#include "cli/campaign/campaign_scores.h"
#include "cli/campaign/campaign_store.h"
#include "cli/campaign/level_thresholds.h"

struct CampaignSummary {
    int threshold = 0;  // the threshold the summary line is at
    std::string line;   // "FNMR 2 of 50 (4.0 %), FMR 0 of 450 (below 0.67 %) at 80"
};

// The scores the store holds, with the censoring the impostor scores show (see CensoringOf).
CampaignScores ScoresOfStore(const CampaignStore& store);

// A module that hides its low scores reports 0 for nearly every impostor comparison: when at
// least 20 comparisons were made and 9 in 10 of them came back 0, the scores are censored below
// the lowest score above 0 that the campaign saw (0 when they are not censored).
int CensoringOf(const CampaignScores& scores);

// The rates at each security level whose threshold the store holds a bracket of.
std::vector<LevelRates> LevelRatesOf(const CampaignScores& scores,
                                     const std::map<std::string, std::string>& settings);

// The files WriteCampaignOutputs writes into the campaign's folder.
const std::vector<std::string>& CampaignOutputFiles();

bool WriteCampaignOutputs(const CampaignStore& store, const std::string& folder,
                          CampaignSummary* summary, std::string* error);
