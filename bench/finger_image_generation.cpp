// How long the simulated module takes to make a finger image. The first capture of a finger grows
// its print from noise (the costly part) and then places it; every later capture only places it
// again, with its shift, turn, pressure, noise and condition. Both against the time the line
// needs to carry the image at the fastest rate, 115,200 baud.
#include "bench/bench_clock.h"
#include "bench/line_time.h"
#include "bench/measurements.h"
#include "bench/module_session.h"
#include "bench/samples.h"
#include "sim/fingers/finger_image.h"

namespace bench {

namespace {

enum { FINGERS = 10, LATER_CAPTURES = 20 };
// Fingers that no earlier measurement has seen, so that each first capture grows its print.
enum : uint32_t { FIRST_NEW_FINGER = 9001 };

double SecondsFor(uint32_t finger, uint32_t capture, sim::FingerCondition condition) {
    Clock::time_point start = Clock::now();
    sim::Bytes image = sim::PackedFingerImage(finger, capture, condition);
    double seconds = SecondsBetween(start, Clock::now());
    Require(image.size() == sim::kPackedImageSize, "an image of the wrong size");
    return seconds;
}

}  // namespace

void MeasureFingerImageGeneration(ResultTable& table) {
    double lineSeconds = LineSeconds(READ_IMAGE_LINE_BYTES, 115200);
    double goal = lineSeconds / 4;
    Samples first, later;
    for (uint32_t i = 0; i < FINGERS; ++i)
        first.add(SecondsFor(FIRST_NEW_FINGER + i, 1, sim::FingerCondition::Normal));
    for (uint32_t capture = 2; capture < 2 + LATER_CAPTURES; ++capture) {
        auto condition = static_cast<sim::FingerCondition>(capture % sim::kFingerConditions);
        later.add(SecondsFor(FIRST_NEW_FINGER, capture, condition));
    }
    std::string goalText = Format(
        "under %.2f s, a quarter of the %.3f s that the line needs for "
        "the image at 115,200 baud",
        goal, lineSeconds);
    auto row = [&](const std::string& measure, const Samples& samples) {
        table.add({"7", measure,
                   Format("%.1f ms (mean %.1f ms)", samples.max() * 1e3, samples.mean() * 1e3),
                   goalText, Format("%.3f x goal", samples.max() / goal), samples.max() < goal});
    };
    row(Format("finger image, first capture of a finger: its print grown and placed (worst of %d "
               "fingers)",
               FINGERS),
        first);
    row(Format("finger image, a later capture: placed again in one of the five conditions (worst "
               "of %d)",
               LATER_CAPTURES),
        later);
}

}  // namespace bench
