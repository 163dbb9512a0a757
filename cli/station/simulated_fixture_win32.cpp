/*
 * On Windows there is no simulated fixture: start() and attach() report through
 * SimulationAvailable. SimulatedCheckCount counts the same plan by arithmetic, each fifth unit
 * adding a retest, so 10 units give 12.
 */
#include "cli/simulated_module.h"
#include "cli/station/simulated_fixture.h"

struct SimulatedFixture::Bench {
    std::vector<StationSlot> slots;
};

int SimulatedCheckCount(int units) {
    return units + units / 5;
}

SimulatedFixture::SimulatedFixture() : bench_(std::make_unique<Bench>()) {}

SimulatedFixture::~SimulatedFixture() = default;

bool SimulatedFixture::start(int, std::string* error) {
    SimulationAvailable(error);
    return false;
}

const std::vector<StationSlot>& SimulatedFixture::slots() const {
    return bench_->slots;
}

bool SimulatedFixture::attach(Station*, std::string* error) {
    return SimulationAvailable(error);
}

void SimulatedFixture::stop() {}
