#pragma once
// What an accuracy campaign measured, as its figures read it (in the terms of ISO/IEC 19795-1):
// the fingers of the population, enrolled or not; each genuine attempt, a score against the
// attempt's own finger's template or a failure to acquire; each impostor comparison, an attempt's
// features against another finger's template. A score of at least the threshold is a match.
#include <vector>

struct CampaignFinger {
    int finger = 0;
    // The person the finger belongs to, when the operator said so; 0 when not said. Two fingers of
    // one person are compared apart from those of different persons.
    int person = 0;
    bool enrolled = false;  // false: it failed to enrol
};

struct GenuineAttempt {
    int finger = 0;
    // false: a failure to acquire (a capture that timed out, an image that gave no features); it
    // has no score.
    bool acquired = false;
    int score = 0;
};

struct ImpostorComparison {
    int probeFinger = 0;     // whose attempt
    int templateFinger = 0;  // whose enrolled template
    int score = 0;
};

struct CampaignScores {
    std::vector<CampaignFinger> fingers;
    std::vector<GenuineAttempt> genuine;
    std::vector<ImpostorComparison> impostor;
    // A module that hides its low scores reports 0 for every score below its threshold: then a 0
    // says only "below censoredBelow". 0 when the module shows every score.
    int censoredBelow = 0;
};

// Whether the two fingers are known to belong to one person.
bool SamePerson(const CampaignScores& scores, int first, int second);
