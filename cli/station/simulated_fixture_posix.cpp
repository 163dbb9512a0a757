/*
 * Runs the simulated fixture on POSIX: start() builds the plan and names the slots under a fresh
 * temporary folder, and attach() fills every slot at once and hooks the station's record callback.
 * Each record takes that slot's link and module away and queues a refill due kSwapPauseMs later; a
 * swapper thread waits on the condition variable until the earliest refill is due, then puts the
 * next planned unit in. The mutex guards the plan, the refill queue, the station pointer and the
 * slot vectors between the swapper and the callback. The destructor calls stop(), then drops every
 * link and module and removes the folder.
 */
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/station/simulated_fixture.h"
#include "cli/station/station_run.h"
#include "sim/line/device_link.h"
#include "sim/module_server.h"

namespace {

// The most slots a simulated fixture has.
constexpr int kMostSlots = 8;
// How long a slot stays empty between two units: long enough for the station to see it empty.
constexpr int kSwapPauseMs = 1500;

struct PlannedUnit {
    std::string label;
    uint32_t finger;
    sim::FingerCondition condition;
    bool lowScore;
};

// With 10 units, units 5 and 10 go in with a partial finger and unit 7 scores low. The two
// retests, as Normal, go at the end, so the plan holds 12 entries: SIM-0001 to SIM-0010, then
// SIM-0005 and SIM-0010 again.
std::vector<PlannedUnit> Plan(int units) {
    std::vector<PlannedUnit> plan;
    std::vector<PlannedUnit> retests;
    for (int k = 1; k <= units; ++k) {
        char label[16];
        std::snprintf(label, sizeof label, "SIM-%04d", k);
        // Fingers 10 and up: no two units of a shift share one.
        uint32_t finger = static_cast<uint32_t>(9 + k);
        bool misplaced = k % 5 == 0;
        // A unit that is both, such as 35, counts only as misplaced, so its retest is not
        // low-scored.
        bool lowScore = !misplaced && k % 7 == 0;
        plan.push_back({label, finger,
                        misplaced ? sim::FingerCondition::Partial : sim::FingerCondition::Normal,
                        lowScore});
        if (misplaced)
            retests.push_back({label, finger, sim::FingerCondition::Normal, false});
    }
    plan.insert(plan.end(), retests.begin(), retests.end());
    return plan;
}

}  // namespace

struct SimulatedFixture::Bench {
    std::string folder;
    std::vector<StationSlot> slots;
    std::vector<std::unique_ptr<sim::ModuleServer>> modules;
    std::vector<std::unique_ptr<sim::DeviceLink>> links;
    std::deque<PlannedUnit> waiting;
    Station* station = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::chrono::steady_clock::time_point, size_t>> refills;
    bool stopping = false;
    std::thread swapper;

    // Puts the next unit of the plan into the slot; nothing when none is left.
    void putIn(size_t slot) {
        if (waiting.empty())
            return;
        PlannedUnit unit = waiting.front();
        waiting.pop_front();
        auto module = std::make_unique<sim::ModuleServer>();
        if (!module->ok())
            return;
        module->setAutoFinger(unit.finger, unit.condition);
        if (unit.lowScore)
            module->forceScore(40);
        auto link = std::make_unique<sim::DeviceLink>();
        std::string error;
        // The link makes the slot's fixed path lead to this module's device, so the station keeps
        // one port per slot across units.
        if (!link->make(slots[slot].port, module->devicePath(), &error))
            return;
        modules[slot] = std::move(module);
        links[slot] = std::move(link);
        if (station)
            station->labels().add(slots[slot].name + ": " + unit.label);
    }

    void takeOut(size_t slot) {
        // The link is dropped before the module it leads to.
        links[slot].reset();
        modules[slot].reset();
    }

    void swapLoop() {
        std::unique_lock<std::mutex> lock(mutex);
        // Every refill is appended with now plus the same pause, and steady_clock does not go
        // back, so the front is always the earliest due. The loop waits with no deadline while
        // none is queued, and stopping is checked after every wake.
        while (!stopping) {
            if (refills.empty()) {
                changed.wait(lock);
                continue;
            }
            auto due = refills.front().first;
            if (std::chrono::steady_clock::now() < due) {
                changed.wait_until(lock, due);
                continue;
            }
            size_t slot = refills.front().second;
            refills.pop_front();
            putIn(slot);
        }
    }
};

// Counts the plan, so retests are included: 10 units give 12.
int SimulatedCheckCount(int units) {
    return static_cast<int>(Plan(units).size());
}

SimulatedFixture::SimulatedFixture() : bench_(std::make_unique<Bench>()) {}

void SimulatedFixture::stop() {
    {
        std::lock_guard<std::mutex> lock(bench_->mutex);
        bench_->stopping = true;
        // Once stopping is set under the mutex, neither the swapper nor the record callback
        // touches a slot or the station again.
        bench_->station = nullptr;
    }
    bench_->changed.notify_all();
    // The swapper exists only after a successful attach.
    if (bench_->swapper.joinable())
        bench_->swapper.join();
}

SimulatedFixture::~SimulatedFixture() {
    // stop() comes first so the swapper has ended before the links and modules it fills are
    // cleared.
    stop();
    bench_->links.clear();
    bench_->modules.clear();
    if (!bench_->folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(bench_->folder, ignored);
    }
}

bool SimulatedFixture::start(int units, std::string* error) {
    Bench& b = *bench_;
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the string holds the folder's
    // name afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvel-fixture-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *error = "the simulated fixture has no scratch folder";
        return false;
    }
    b.folder = pattern;
    for (const PlannedUnit& unit : Plan(units))
        b.waiting.push_back(unit);
    // 3 units give slot-1 to slot-3; 20 units give slot-1 to slot-8, and the rest wait in the
    // plan.
    int slots = units < kMostSlots ? units : kMostSlots;
    for (int i = 1; i <= slots; ++i) {
        std::string name = "slot-" + std::to_string(i);
        b.slots.push_back({name, b.folder + "/" + name});
    }
    // One module and one link per slot, null while the slot is empty.
    b.modules.resize(b.slots.size());
    b.links.resize(b.slots.size());
    return true;
}

const std::vector<StationSlot>& SimulatedFixture::slots() const {
    return bench_->slots;
}

bool SimulatedFixture::attach(Station* station, std::string* error) {
    Bench& b = *bench_;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        b.station = station;
        for (size_t i = 0; i < b.slots.size(); ++i)
            b.putIn(i);
        // Only slot 0 is looked at: an empty first slot after attach is taken to mean no
        // pseudo-terminal at all.
        if (!b.modules[0]) {
            *error = "the simulated modules cannot start (no pseudo-terminal)";
            return false;
        }
    }
    b.swapper = std::thread([&b] { b.swapLoop(); });
    // When a slot's record is written, the unit is taken out at once and the slot is refilled
    // kSwapPauseMs later. The pause is long enough for the slot worker's take-out wait to see no
    // unit answer.
    station->onRecorded([&b](size_t slot, const UnitRecord&) {
        std::lock_guard<std::mutex> lock(b.mutex);
        if (b.stopping)
            return;
        b.takeOut(slot);
        b.refills.emplace_back(
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kSwapPauseMs), slot);
        b.changed.notify_all();
    });
    return true;
}
