#pragma once
// The fixture of `quorvel-cli --simulate station`: simulated modules on pseudo-terminals, one
// per slot, each reached through a link that keeps the slot's name (slot-1, slot-2, ...). A unit
// whose record is written is taken out and, after a pause the station notices, the next unit is
// put in, until every unit of the plan has been checked. Every fifth unit is put in badly the
// first time (a partial finger: FAIL) and retested later under the same label; every seventh is a
// module whose matcher scores low (FAIL twice over, no retest). Linux only.
#include <memory>
#include <string>
#include <vector>

#include "cli/station/station_slots.h"

class Station;

// The units and retests a fixture of `units` units checks: what the station's --units counts.
int SimulatedCheckCount(int units);

class SimulatedFixture {
  public:
    SimulatedFixture();
    ~SimulatedFixture();
    SimulatedFixture(const SimulatedFixture&) = delete;
    SimulatedFixture& operator=(const SimulatedFixture&) = delete;

    // Makes the slots (at most 8, fewer for fewer units). false with a message (on Windows:
    // where it can run).
    bool start(int units, std::string* error);
    const std::vector<StationSlot>& slots() const;
    // Puts the first units in, gives the station each unit's label as it is put in, and takes
    // each unit out once its record is written. false with a message.
    bool attach(Station* station, std::string* error);

    // Stops putting units in (before the station it was attached to ends).
    void stop();

  private:
    struct Bench;
    std::unique_ptr<Bench> bench_;
};
