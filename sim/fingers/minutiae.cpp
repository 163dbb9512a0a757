#include "sim/fingers/minutiae.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "sim/fingers/master_print.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;
// Pixels followed along a line to find its direction.
enum : int { kTraceSteps = 10 };
// A line shorter than this from a minutia is a spur of the thinning, not a ridge.
enum : int { kShortestBranch = 5 };
// Two minutiae closer than this (about a ridge period) are a break or a bridge.
const double kClosest = 8.0;
// Minutiae this deep inside the outline (in its own units: 1 is the outline) are kept; nearer the
// edge the ridges are cut by the outline, not by the finger.
const double kInnerOutline = 0.80;

// The 8 neighbours, clockwise from the one above.
const int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
const int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

struct Grid {
    int width, height;
    std::vector<uint8_t> on;

    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               on[static_cast<size_t>(y) * width + x];
    }
    std::array<bool, 8> neighbours(int x, int y) const {
        std::array<bool, 8> n{};
        for (int k = 0; k < 8; ++k)
            n[k] = at(x + kDx[k], y + kDy[k]);
        return n;
    }
};

// Zhang and Suen's thinning: ridges peeled from both sides, one pixel at a time, until only their
// middle lines remain.
void Thin(Grid& grid) {
    std::vector<size_t> peel;
    for (bool changed = true; changed;) {
        changed = false;
        for (int step = 0; step < 2; ++step) {
            peel.clear();
            for (int y = 1; y < grid.height - 1; ++y) {
                for (int x = 1; x < grid.width - 1; ++x) {
                    if (!grid.at(x, y))
                        continue;
                    std::array<bool, 8> n = grid.neighbours(x, y);
                    int count = 0, rises = 0;
                    for (int k = 0; k < 8; ++k) {
                        count += n[k];
                        rises += !n[k] && n[(k + 1) % 8];
                    }
                    bool up = n[0], right = n[2], down = n[4], left = n[6];
                    bool side = step == 0 ? !(up && right && down) && !(right && down && left)
                                          : !(up && right && left) && !(up && down && left);
                    if (count >= 2 && count <= 6 && rises == 1 && side)
                        peel.push_back(static_cast<size_t>(y) * grid.width + x);
                }
            }
            for (size_t at : peel)
                grid.on[at] = 0;
            changed = changed || !peel.empty();
        }
    }
}

// Half the changes from line to background going round the neighbours: 1 at an ending, 2 along a
// line, 3 at a fork.
int CrossingNumber(const std::array<bool, 8>& n) {
    int changes = 0;
    for (int k = 0; k < 8; ++k)
        changes += n[k] != n[(k + 1) % 8];
    return changes / 2;
}

struct Pixel {
    int x, y;
};

// Follows the line from `start` through its neighbour `first`, for kTraceSteps pixels or until
// the line ends or meets another minutia; returns the last pixel and the steps made.
std::pair<Pixel, int> Trace(const Grid& grid, Pixel start, Pixel first) {
    std::vector<Pixel> visited{start, first};
    Pixel here = first;
    int steps = 1;
    auto seen = [&](int x, int y) {
        return std::any_of(visited.begin(), visited.end(),
                           [&](const Pixel& p) { return p.x == x && p.y == y; });
    };
    while (steps < kTraceSteps && CrossingNumber(grid.neighbours(here.x, here.y)) == 2) {
        Pixel next{-1, -1};
        // Straight neighbours first, so that a corner is not cut through a diagonal.
        for (int k : {0, 2, 4, 6, 1, 3, 5, 7}) {
            int x = here.x + kDx[k], y = here.y + kDy[k];
            bool beside = std::any_of(visited.end() - std::min<size_t>(visited.size(), 3),
                                      visited.end(), [&](const Pixel& p) {
                                          return std::abs(p.x - x) <= 1 && std::abs(p.y - y) <= 1 &&
                                                 !(p.x == here.x && p.y == here.y);
                                      });
            if (grid.at(x, y) && !seen(x, y) && !beside) {
                next = {x, y};
                break;
            }
        }
        if (next.x < 0)
            break;
        visited.push_back(next);
        here = next;
        ++steps;
    }
    return {here, steps};
}

// The first pixel of each branch that leaves (x, y): each run of neighbours on the line is one
// branch, entered by a straight neighbour where it has one.
std::vector<Pixel> Branches(const Grid& grid, int x, int y) {
    std::array<bool, 8> n = grid.neighbours(x, y);
    std::vector<Pixel> branches;
    int begin = 0;
    while (begin < 8 && n[begin])
        ++begin;
    if (begin == 8)
        return branches;
    for (int i = 1; i <= 8; ++i) {
        int k = (begin + i) % 8;
        if (!n[k] || n[(k + 7) % 8])
            continue;
        int entry = k;
        for (int j = k; n[j]; j = (j + 1) % 8) {
            if (j % 2 == 0) {
                entry = j;
                break;
            }
        }
        branches.push_back({x + kDx[entry], y + kDy[entry]});
    }
    return branches;
}

double AngleDifference(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return d > kPi ? 2 * kPi - d : d;
}

double Wrap(double angle) {
    angle = std::fmod(angle, 2 * kPi);
    return angle < 0 ? angle + 2 * kPi : angle;
}

}  // namespace

std::vector<Minutia> FindMinutiae(const RidgeField& print, const FingerPattern& pattern) {
    Grid grid{print.width, print.height,
              std::vector<uint8_t>(static_cast<size_t>(print.width) * print.height)};
    for (int y = 1; y < grid.height - 1; ++y) {
        for (int x = 1; x < grid.width - 1; ++x) {
            size_t at = static_cast<size_t>(y) * grid.width + x;
            grid.on[at] = print.strength[at] > 0.0f;
        }
    }
    Thin(grid);

    std::vector<Minutia> found;
    for (int y = 1; y < grid.height - 1; ++y) {
        for (int x = 1; x < grid.width - 1; ++x) {
            if (!grid.at(x, y))
                continue;
            double ex = (x - pattern.centreX) / pattern.radiusX;
            double ey = (y - pattern.centreY) / pattern.radiusY;
            if (ex * ex + ey * ey > kInnerOutline * kInnerOutline)
                continue;
            int crossings = CrossingNumber(grid.neighbours(x, y));
            if (crossings != 1 && crossings != 3)
                continue;
            std::vector<Pixel> branches = Branches(grid, x, y);
            if (branches.size() != static_cast<size_t>(crossings))
                continue;
            std::vector<double> angles;
            bool spur = false;
            for (const Pixel& branch : branches) {
                auto [end, steps] = Trace(grid, {x, y}, branch);
                spur = spur || steps < kShortestBranch;
                angles.push_back(std::atan2(end.y - y, end.x - x));
            }
            if (spur)
                continue;
            Minutia m{static_cast<double>(x), static_cast<double>(y), 0.0, MinutiaKind::Ending};
            if (crossings == 1) {
                m.angle = Wrap(angles[0] + kPi);
            } else {
                // The two branches nearest each other are the fork's; it points between them.
                int lone = 0;
                double widest = -1;
                for (int k = 0; k < 3; ++k) {
                    double apart = AngleDifference(angles[(k + 1) % 3], angles[(k + 2) % 3]);
                    if (apart < widest || widest < 0) {
                        widest = apart;
                        lone = k;
                    }
                }
                double a = angles[(lone + 1) % 3], b = angles[(lone + 2) % 3];
                m.angle = Wrap(std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b)));
                m.kind = MinutiaKind::Fork;
            }
            found.push_back(m);
        }
    }

    std::vector<Minutia> kept;
    for (const Minutia& m : found) {
        bool crowded = std::any_of(found.begin(), found.end(), [&](const Minutia& other) {
            return &other != &m && std::hypot(other.x - m.x, other.y - m.y) < kClosest;
        });
        if (!crowded)
            kept.push_back(m);
    }
    return kept;
}

std::shared_ptr<const std::vector<Minutia>> MasterMinutiae(uint32_t finger) {
    static std::mutex mutex;
    static std::map<uint32_t, std::shared_ptr<const std::vector<Minutia>>> known;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = known.find(finger);
        if (found != known.end())
            return found->second;
    }
    auto minutiae = std::make_shared<const std::vector<Minutia>>(
        FindMinutiae(*MasterPrint(finger), PatternOf(finger)));
    std::lock_guard<std::mutex> lock(mutex);
    // A few kilobytes a finger: thousands of them fit.
    if (known.size() >= 4096)
        known.clear();
    known.emplace(finger, minutiae);
    return minutiae;
}

}  // namespace sim
