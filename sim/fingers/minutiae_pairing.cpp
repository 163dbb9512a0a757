#include "sim/fingers/minutiae_pairing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/fingers/finger_image.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;
const double kCentreX = kImageWidth / 2.0, kCentreY = kImageHeight / 2.0;
// Two captures of one finger are turned by a few degrees against each other: a matcher looks no
// further than this.
const double kWidestTurn = 0.5;
// Points closer than this, with directions closer than that, pair.
const double kPairDistance = 10.0, kPairTurn = 0.4;
// A pair of points of different kinds counts as this much of a pair: a reader misreads a kind
// now and then.
const double kOtherKindWeight = 0.6;
// The alignments tried: the most voted bins of turn and shift.
const double kTurnBin = 0.125, kShiftBin = 12.0;
enum : int { kTurnBins = 8, kShiftBins = 48, kTriedAlignments = 6 };
// Fewer shared points than this count as this many: a handful of points that all pair says little.
const double kFewestShared = 12.0;
// The score of one pair among shared points that all pair.
const double kScorePerPair = 8.0;

double SignedTurn(double to, double from) {
    double d = std::fmod(to - from, 2 * kPi);
    if (d > kPi)
        d -= 2 * kPi;
    if (d <= -kPi)
        d += 2 * kPi;
    return d;
}

// The pairs under one alignment, nearest first, each point in one pair at most.
Pairing PairUnder(const std::vector<Minutia>& first, const std::vector<Minutia>& second,
                  const Alignment& alignment) {
    struct Candidate {
        double cost;
        size_t first, second;
    };
    std::vector<Minutia> moved;
    for (const Minutia& m : second)
        moved.push_back(Aligned(m, alignment));
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < first.size(); ++i) {
        for (size_t j = 0; j < moved.size(); ++j) {
            double dx = first[i].x - moved[j].x, dy = first[i].y - moved[j].y;
            if (std::fabs(dx) > kPairDistance || std::fabs(dy) > kPairDistance)
                continue;
            double distance = std::hypot(dx, dy);
            double turn = std::fabs(SignedTurn(first[i].angle, moved[j].angle));
            if (distance <= kPairDistance && turn <= kPairTurn)
                candidates.push_back({distance / kPairDistance + turn / kPairTurn, i, j});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.cost != b.cost ? a.cost < b.cost
                                : (a.first != b.first ? a.first < b.first : a.second < b.second);
    });
    Pairing pairing;
    pairing.alignment = alignment;
    std::vector<bool> firstTaken(first.size()), secondTaken(second.size());
    for (const Candidate& c : candidates) {
        if (firstTaken[c.first] || secondTaken[c.second])
            continue;
        firstTaken[c.first] = secondTaken[c.second] = true;
        bool same = first[c.first].kind == second[c.second].kind;
        pairing.pairs.push_back({c.first, c.second, same});
        pairing.weight += same ? 1.0 : kOtherKindWeight;
    }

    // The boxes around each capture's points, a pair's distance wider.
    auto box = [](const std::vector<Minutia>& points) {
        std::array<double, 4> b{1e9, 1e9, -1e9, -1e9};
        for (const Minutia& m : points) {
            b[0] = std::min(b[0], m.x - kPairDistance);
            b[1] = std::min(b[1], m.y - kPairDistance);
            b[2] = std::max(b[2], m.x + kPairDistance);
            b[3] = std::max(b[3], m.y + kPairDistance);
        }
        return b;
    };
    auto inside = [](const std::vector<Minutia>& points, const std::array<double, 4>& b) {
        return static_cast<int>(std::count_if(points.begin(), points.end(), [&](const Minutia& m) {
            return m.x >= b[0] && m.y >= b[1] && m.x <= b[2] && m.y <= b[3];
        }));
    };
    pairing.sharedFirst = inside(first, box(moved));
    pairing.sharedSecond = inside(moved, box(first));
    return pairing;
}

// The alignment that carries the paired points of the second capture best onto the first: the
// mean turn between paired directions, then the mean remaining shift.
Alignment Refined(const std::vector<Minutia>& first, const std::vector<Minutia>& second,
                  const Pairing& pairing) {
    double sin = 0, cos = 0;
    for (const MinutiaPair& pair : pairing.pairs) {
        double d = SignedTurn(first[pair.first].angle, second[pair.second].angle);
        sin += std::sin(d);
        cos += std::cos(d);
    }
    Alignment refined{std::atan2(sin, cos), 0, 0};
    for (const MinutiaPair& pair : pairing.pairs) {
        Minutia turned = Aligned(second[pair.second], refined);
        refined.shiftX += first[pair.first].x - turned.x;
        refined.shiftY += first[pair.first].y - turned.y;
    }
    refined.shiftX /= static_cast<double>(pairing.pairs.size());
    refined.shiftY /= static_cast<double>(pairing.pairs.size());
    return refined;
}

}  // namespace

Minutia Aligned(const Minutia& point, const Alignment& a) {
    double c = std::cos(a.turn), s = std::sin(a.turn);
    double dx = point.x - kCentreX, dy = point.y - kCentreY;
    double angle = std::fmod(point.angle + a.turn + 2 * kPi, 2 * kPi);
    return {kCentreX + c * dx - s * dy + a.shiftX, kCentreY + s * dx + c * dy + a.shiftY, angle,
            point.kind};
}

int PairingScore(const Pairing& pairing) {
    if (pairing.pairs.empty())
        return 0;
    double shared = std::sqrt(std::max<double>(pairing.sharedFirst, kFewestShared) *
                              std::max<double>(pairing.sharedSecond, kFewestShared));
    double score = kScorePerPair * pairing.weight * std::min(1.0, pairing.weight / shared);
    return static_cast<int>(std::lround(std::min(score, 65535.0)));
}

Pairing BestPairing(const std::vector<Minutia>& first, const std::vector<Minutia>& second) {
    if (first.empty() || second.empty())
        return {};
    // Every pair of points with about the same direction votes for the turn and shift that would
    // lay one on the other.
    struct Vote {
        int bin;
        Alignment alignment;
    };
    std::vector<Vote> votes;
    std::vector<int> counts(kTurnBins * kShiftBins * kShiftBins);
    for (const Minutia& a : first) {
        for (const Minutia& b : second) {
            double turn = SignedTurn(a.angle, b.angle);
            if (std::fabs(turn) >= kWidestTurn)
                continue;
            Alignment alignment{turn, 0, 0};
            Minutia turned = Aligned(b, alignment);
            alignment.shiftX = a.x - turned.x;
            alignment.shiftY = a.y - turned.y;
            int t = static_cast<int>(std::floor((turn + kWidestTurn) / kTurnBin));
            int x = static_cast<int>(std::floor(alignment.shiftX / kShiftBin)) + kShiftBins / 2;
            int y = static_cast<int>(std::floor(alignment.shiftY / kShiftBin)) + kShiftBins / 2;
            if (t < 0 || t >= kTurnBins || x < 0 || x >= kShiftBins || y < 0 || y >= kShiftBins)
                continue;
            int bin = (t * kShiftBins + y) * kShiftBins + x;
            ++counts[static_cast<size_t>(bin)];
            votes.push_back({bin, alignment});
        }
    }
    std::vector<int> bins;
    for (const Vote& vote : votes) {
        if (counts[static_cast<size_t>(vote.bin)] >= 2 &&
            std::find(bins.begin(), bins.end(), vote.bin) == bins.end())
            bins.push_back(vote.bin);
    }
    std::sort(bins.begin(), bins.end(), [&](int a, int b) {
        return counts[static_cast<size_t>(a)] != counts[static_cast<size_t>(b)]
                   ? counts[static_cast<size_t>(a)] > counts[static_cast<size_t>(b)]
                   : a < b;
    });
    if (bins.size() > kTriedAlignments)
        bins.resize(kTriedAlignments);

    Pairing best;
    int bestScore = -1;
    auto consider = [&](const Pairing& pairing) {
        int score = PairingScore(pairing);
        if (score > bestScore) {
            bestScore = score;
            best = pairing;
        }
    };
    for (int bin : bins) {
        Alignment mean{};
        int n = 0;
        for (const Vote& vote : votes) {
            if (vote.bin != bin)
                continue;
            mean.turn += vote.alignment.turn;
            mean.shiftX += vote.alignment.shiftX;
            mean.shiftY += vote.alignment.shiftY;
            ++n;
        }
        mean.turn /= n;
        mean.shiftX /= n;
        mean.shiftY /= n;
        Pairing pairing = PairUnder(first, second, mean);
        consider(pairing);
        if (pairing.pairs.size() >= 2)
            consider(PairUnder(first, second, Refined(first, second, pairing)));
    }
    if (bestScore < 0)
        best = PairUnder(first, second, Alignment{});
    return best;
}

}  // namespace sim
