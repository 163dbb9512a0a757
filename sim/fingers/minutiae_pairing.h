#pragma once
// Pairs the minutiae of two captures as a matcher does: it tries the alignments (a turn and a
// shift) that many pairs of points agree on, and keeps the one under which the most points of one
// capture fall on a point of the other with about the same direction.
#include <cstddef>
#include <vector>

#include "sim/fingers/minutiae.h"

namespace sim {

// Carries a point of the second capture onto the first: turned by `turn` radians about the
// sensor's centre, then shifted.
struct Alignment {
    double turn = 0, shiftX = 0, shiftY = 0;
};

struct MinutiaPair {
    size_t first, second;
    bool sameKind;
};

struct Pairing {
    Alignment alignment;
    std::vector<MinutiaPair> pairs;
    // The pairs counted with a pair of different kinds as part of one: what the score counts.
    double weight = 0;
    // The points of each capture that lie where the other one has points too (within the box
    // around them), once aligned: what a pair could have been found among.
    int sharedFirst = 0, sharedSecond = 0;
};

Minutia Aligned(const Minutia& point, const Alignment& alignment);

// The best pairing; empty when either capture has no points.
Pairing BestPairing(const std::vector<Minutia>& first, const std::vector<Minutia>& second);

// The score of a pairing: higher with more pairs and with a larger share of the shared points
// paired; 0 without pairs.
int PairingScore(const Pairing& pairing);

}  // namespace sim
