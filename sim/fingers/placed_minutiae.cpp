#include "sim/fingers/placed_minutiae.h"

#include <algorithm>
#include <cmath>

#include "sim/fingers/finger_image.h"
#include "sim/fingers/finger_placement.h"
#include "sim/fingers/repeatable_noise.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;
// A reader keeps no point this near the sensor's edge: the ridges there are cut by the edge.
const double kEdgeMargin = 8.0;
// How far the skin stretches between two captures, at most, in pixels.
const double kStretch = 2.5;

// Draws of one capture, each from its own slot.
class Draws {
  public:
    explicit Draws(uint64_t seed) : seed_(seed) {}
    // From 0 to 1.
    double unit(uint64_t slot) const { return UnitDraw(seed_ ^ MixBits(slot)); }
    // About normal, with mean 0 and spread 1 (the sum of four uniform draws).
    double normal(uint64_t slot) const {
        double sum = 0;
        for (uint64_t k = 0; k < 4; ++k)
            sum += unit(slot * 4 + k);
        return (sum - 2.0) * std::sqrt(3.0);
    }

  private:
    uint64_t seed_;
};

double Wrap(double angle) {
    angle = std::fmod(angle, 2 * kPi);
    return angle < 0 ? angle + 2 * kPi : angle;
}

bool OnSensor(double x, double y) {
    return x >= kEdgeMargin && y >= kEdgeMargin && x <= kImageWidth - 1 - kEdgeMargin &&
           y <= kImageHeight - 1 - kEdgeMargin;
}

MinutiaKind OtherKind(MinutiaKind kind) {
    return kind == MinutiaKind::Ending ? MinutiaKind::Fork : MinutiaKind::Ending;
}

}  // namespace

std::vector<Minutia> MinutiaeAsPlaced(uint32_t finger, uint32_t capture,
                                      FingerCondition condition) {
    FingerPattern pattern = PatternOf(finger);
    Placement p = PlacementOf(pattern, finger, capture, condition);
    ConditionEffects e = EffectsOf(condition);
    Draws draw(MixBits(p.seed ^ 0x4D1Eu));
    // A finger pressed much harder or softer than usual shows its minutiae less clearly.
    double pressed = p.pressure / 0.25;
    double lostToPressure = 0.10 * pressed * pressed;

    std::vector<Minutia> placed;
    // Held for the whole walk: a first use of the finger on two threads at once makes two lists,
    // and the one that loses the race has no other owner.
    std::shared_ptr<const std::vector<Minutia>> master = MasterMinutiae(finger);
    const std::vector<Minutia>& own = *master;
    for (size_t i = 0; i < own.size(); ++i) {
        const Minutia& m = own[i];
        uint64_t slot = (i + 1) << 8;
        if (ContactAt(pattern, p, m.x, m.y) < 1.0)
            continue;
        double wetness = BlobNoise(p.seed ^ 0x3Eu, m.x, m.y, 22.0);
        if (draw.unit(slot) < e.lost + lostToPressure + e.wetLoss * wetness)
            continue;
        // The skin stretches smoothly: neighbouring points move alike.
        double u = m.x + kStretch * (2 * BlobNoise(p.seed ^ 0x71u, m.x, m.y, 70.0) - 1);
        double v = m.y + kStretch * (2 * BlobNoise(p.seed ^ 0x72u, m.x, m.y, 70.0) - 1);
        double slide = e.smear * draw.unit(slot + 1);
        u += slide * std::cos(p.smudgeAngle);
        v += slide * std::sin(p.smudgeAngle);
        PlanePoint s = FingerToSensor(pattern, p, u, v);
        s.x += e.jitter * draw.normal(slot + 2);
        s.y += e.jitter * draw.normal(slot + 3);
        if (!OnSensor(s.x, s.y))
            continue;
        MinutiaKind kind = draw.unit(slot + 4) < e.kindFlips ? OtherKind(m.kind) : m.kind;
        placed.push_back(
            {s.x, s.y, Wrap(m.angle + p.rotation + e.turn * draw.normal(slot + 5)), kind});
    }

    // False points lie anywhere the finger touches, along its ridge flow.
    int falsePoints = static_cast<int>(e.falsePoints * (0.5 + draw.unit(1)) + 0.5);
    for (int k = 0, tries = 0; k < falsePoints && tries < 20 * falsePoints; ++tries) {
        uint64_t slot = (static_cast<uint64_t>(tries) + 1) << 40;
        double x = draw.unit(slot) * (kImageWidth - 1);
        double y = draw.unit(slot + 1) * (kImageHeight - 1);
        PlanePoint f = SensorToFinger(pattern, p, x, y);
        if (!OnSensor(x, y) || ContactAt(pattern, p, f.x, f.y) < 1.0)
            continue;
        double flow = RidgeOrientation(pattern, f.x, f.y) + p.rotation;
        double angle = Wrap(flow + (draw.unit(slot + 2) < 0.5 ? 0.0 : kPi));
        MinutiaKind kind =
            draw.unit(slot + 3) < e.falseEndings ? MinutiaKind::Ending : MinutiaKind::Fork;
        placed.push_back({x, y, angle, kind});
        ++k;
    }
    // A reader lists what it found from the top of the image down, true and false alike.
    std::sort(placed.begin(), placed.end(), [](const Minutia& a, const Minutia& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return placed;
}

}  // namespace sim
