/*
 * Runs the simulated module on POSIX builds, held by a single file-scope owner. Start creates the
 * server, fills slots 1 to 9, sets how fingers come and hands back the device path. Stop destroys
 * the server. PresentSimulatedFinger acts on whichever server is running at the time.
 */
#include <memory>

#include "cli/simulated_module.h"
#include "sim/fingers/templates.h"
#include "sim/module_server.h"

namespace {

std::unique_ptr<sim::ModuleServer> simulatedModule;

}  // namespace

bool SimulationAvailable(std::string*) {
    return true;
}

bool StartSimulatedModule(int finger, std::string* devicePath, std::string* error) {
    // Assigning the new server releases any server left from an earlier start.
    simulatedModule = std::make_unique<sim::ModuleServer>();
    if (!simulatedModule->ok()) {
        *error = "the simulated module cannot start: " + simulatedModule->error();
        simulatedModule.reset();
        return false;
    }
    // Each slot from 1 to 9 holds the template of the finger with the same number.
    for (uint32_t enrolled = 1; enrolled <= SIMULATED_ENROLLED_FINGERS; ++enrolled)
        simulatedModule->storePage(enrolled, sim::EnrolledTemplate(enrolled));
    // With finger 0 no finger is ever presented. Any other value makes the server place and lift
    // that finger automatically.
    if (finger == 0) {
        simulatedModule->setFingerPolicy("none");
    } else {
        simulatedModule->setAutoFinger(static_cast<uint32_t>(finger));
    }
    *devicePath = simulatedModule->devicePath();
    return true;
}

void StopSimulatedModule() {
    simulatedModule.reset();
}

bool PresentSimulatedFinger(int finger, const std::string& condition, uint32_t capture) {
    sim::FingerCondition parsed = sim::FingerCondition::Normal;
    if (!simulatedModule || !sim::ParseFingerCondition(condition, &parsed))
        return false;
    // The condition is parsed before this test, so an unknown condition returns false even for a
    // lift. A finger of 0 or below lifts every finger.
    if (finger <= 0) {
        simulatedModule->liftFinger();
        return true;
    }
    simulatedModule->placeFinger(static_cast<uint32_t>(finger), parsed);
    simulatedModule->setNextCapture(capture);
    return true;
}
