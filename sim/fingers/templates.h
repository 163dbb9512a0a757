#pragma once
// The module's feature templates: the minutiae a capture showed (placed_minutiae.h), 512 bytes.
// Scores come from the bytes alone, so a template written back by the host scores exactly as the
// one the module made.
//
// Layout: byte 0 tells how the template was made (kExtractedMark, kMergedMark), byte 1 holds the
// number of points (at most kMostPoints), bytes 2 and 3 are 0; from byte 4 each point takes four
// bytes, a 32-bit number with the most significant byte first: x + 256 in its top 10 bits, y +
// 256 in the next 10 (whole pixels from -256 to 767, so that a merge may keep points beyond the
// sensor's edge), the direction in 256ths of a turn in the next 8, the kind (1 an ending, 2 a
// fork) in the next 2, and 2 bits of 0. The bytes after the last point are 0.
#include <cstdint>
#include <vector>

#include "sim/fingers/finger_condition.h"
#include "sim/fingers/minutiae.h"
#include "sim/fingers/repeatable_noise.h"
#include "sim/frames/frame_bytes.h"

namespace sim {

enum : size_t { kTemplateSize = 512, kMostPoints = (kTemplateSize - 4) / 4 };
enum : uint8_t { kExtractedMark = 0x51, kMergedMark = 0x52 };

// The template of points (the first kMostPoints of them), positions rounded to whole pixels.
Bytes TemplateOf(const std::vector<Minutia>& points, uint8_t mark);
// The points a template holds; none for bytes of another size. Any 512 bytes read as some points.
std::vector<Minutia> PointsOf(const Bytes& bytes);

// The template of finger `finger` as extracted from capture number `capture` in `condition`.
Bytes FingerTemplate(uint32_t finger, uint32_t capture,
                     FingerCondition condition = FingerCondition::Normal);

// The score of two templates: the points paired under the best alignment, weighed by the share
// of the points in the area both show that paired (see minutiae_pairing.h). Two captures of one
// normal finger score about 100 to 300, two fingers mostly under 20; identical templates score
// about eight times their number of points. Templates of other sizes score 0.
int MatchScore(const Bytes& first, const Bytes& second);

// The template merged from two captures of one finger: the second aligned onto the first, each
// pair of points as their mean, and the points that only one capture shows kept as well (those of
// the second dropped first when more than kMostPoints).
Bytes MergedTemplate(const Bytes& first, const Bytes& second);

// The template that a module holds for finger `finger` enrolled on it earlier: two normal
// captures of their own (not among the captures that a module numbers from 1), merged.
Bytes EnrolledTemplate(uint32_t finger);

}  // namespace sim
