/*
 * Packs minutiae into the 512-byte template layout and unpacks them again, and builds scoring and
 * merging on the unpacked points. FingerTemplate packs a capture's placed minutiae. MatchScore and
 * MergedTemplate both decode their two templates and pair them with BestPairing, so they see only
 * what the bytes keep: whole pixels and 256ths of a turn. EnrolledTemplate merges two fixed
 * captures of the finger.
 */
#include "sim/fingers/templates.h"

#include <algorithm>
#include <cmath>

#include "sim/fingers/minutiae_pairing.h"
#include "sim/fingers/placed_minutiae.h"

namespace sim {
namespace {

const double kPi = 3.14159265358979323846;
// kLargestCoordinate is 767, so an offset coordinate spans 0 to 1023, exactly the 10 bits each one
// gets.
const int kCoordinateOffset = 256, kLargestCoordinate = 1023 - kCoordinateOffset;
// The captures of an earlier enrolment: far above any that a module counts in a session.
enum : uint32_t { kEarlierCapture = 0x0EEE0001u };

int Coordinate(double value) {
    return std::clamp(static_cast<int>(std::lround(value)), -kCoordinateOffset, kLargestCoordinate);
}

// Points nearer each other than this are one point to a merge.
const double kSamePoint = 8.0;

}  // namespace

Bytes TemplateOf(const std::vector<Minutia>& points, uint8_t mark) {
    Bytes bytes(kTemplateSize);
    size_t count = std::min(points.size(), static_cast<size_t>(kMostPoints));
    bytes[0] = mark;
    bytes[1] = static_cast<uint8_t>(count);
    for (size_t i = 0; i < count; ++i) {
        const Minutia& m = points[i];
        uint32_t x = static_cast<uint32_t>(Coordinate(m.x) + kCoordinateOffset);
        uint32_t y = static_cast<uint32_t>(Coordinate(m.y) + kCoordinateOffset);
        // The mask wraps a full turn (256) to 0 and takes negative angles modulo 256. For example,
        // −π/2 rounds to −64 and masks to 192.
        uint32_t angle = static_cast<uint32_t>(std::lround(m.angle / (2 * kPi) * 256)) & 0xFF;
        uint32_t kind = static_cast<uint32_t>(m.kind) & 0x3;
        // For example, x = 10, y = 20, direction 0 and kind value 2 give (266 << 22) | (276 << 12)
        // | (2 << 2).
        uint32_t word = x << 22 | y << 12 | angle << 4 | kind << 2;
        for (int b = 0; b < 4; ++b)
            bytes[4 + 4 * i + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
    }
    return bytes;
}

std::vector<Minutia> PointsOf(const Bytes& bytes) {
    std::vector<Minutia> points;
    if (bytes.size() != kTemplateSize)
        return points;
    // The count byte is capped, so a corrupt count cannot read past the 512 bytes.
    size_t count = std::min<size_t>(bytes[1], kMostPoints);
    for (size_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word = word << 8 | bytes[4 + 4 * i + b];
        Minutia m{};
        m.x = static_cast<double>(static_cast<int>(word >> 22) - kCoordinateOffset);
        m.y = static_cast<double>(static_cast<int>((word >> 12) & 0x3FF) - kCoordinateOffset);
        m.angle = static_cast<double>((word >> 4) & 0xFF) / 256 * 2 * kPi;
        // Any kind code other than 2 (that is 0, 1 or 3) decodes as an ending.
        m.kind = ((word >> 2) & 0x3) == 2 ? MinutiaKind::Fork : MinutiaKind::Ending;
        points.push_back(m);
    }
    return points;
}

Bytes FingerTemplate(uint32_t finger, uint32_t capture, FingerCondition condition) {
    return TemplateOf(MinutiaeAsPlaced(finger, capture, condition), kExtractedMark);
}

int MatchScore(const Bytes& first, const Bytes& second) {
    return PairingScore(BestPairing(PointsOf(first), PointsOf(second)));
}

Bytes MergedTemplate(const Bytes& first, const Bytes& second) {
    std::vector<Minutia> a = PointsOf(first), b = PointsOf(second);
    Pairing pairing = BestPairing(a, b);
    std::vector<Minutia> merged;
    std::vector<bool> pairedA(a.size()), pairedB(b.size());
    for (const MinutiaPair& pair : pairing.pairs) {
        const Minutia& p = a[pair.first];
        // The second template's point is moved into the first template's frame by the pairing's
        // alignment before averaging.
        Minutia q = Aligned(b[pair.second], pairing.alignment);
        // Directions are averaged as unit vectors, so 350° and 10° average to 0°, not 180°.
        double angle = std::atan2(std::sin(p.angle) + std::sin(q.angle),
                                  std::cos(p.angle) + std::cos(q.angle));
        merged.push_back(
            {(p.x + q.x) / 2, (p.y + q.y) / 2, angle < 0 ? angle + 2 * kPi : angle, p.kind});
        pairedA[pair.first] = pairedB[pair.second] = true;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!pairedA[i])
            merged.push_back(a[i]);
    }
    for (size_t j = 0; j < b.size(); ++j) {
        if (pairedB[j])
            continue;
        Minutia q = Aligned(b[j], pairing.alignment);
        // An unpaired point of the second template that lies within kSamePoint of any point
        // already merged is dropped as a duplicate. This includes points of the second added
        // earlier in this loop.
        bool known = std::any_of(merged.begin(), merged.end(), [&](const Minutia& m) {
            return std::hypot(m.x - q.x, m.y - q.y) < kSamePoint;
        });
        if (!known)
            merged.push_back(q);
    }
    return TemplateOf(merged, kMergedMark);
}

Bytes EnrolledTemplate(uint32_t finger) {
    // Two consecutive capture numbers give two distinct captures that are fixed for each finger,
    // both in the default condition.
    return MergedTemplate(FingerTemplate(finger, kEarlierCapture),
                          FingerTemplate(finger, kEarlierCapture + 1));
}

}  // namespace sim
