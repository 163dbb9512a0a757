/*
 * Finds whether two fingers are known to share a person; a finger absent from the population
 * counts as person 0.
 */
#include "cli/campaign/campaign_scores.h"

namespace {

int PersonOf(const CampaignScores& scores, int finger) {
    for (const CampaignFinger& f : scores.fingers) {
        if (f.finger == finger)
            return f.person;
    }
    return 0;
}

}  // namespace

bool SamePerson(const CampaignScores& scores, int first, int second) {
    int person = PersonOf(scores, first);
    // Person 0 means not said, so two unsaid fingers never match.
    return person != 0 && person == PersonOf(scores, second);
}
