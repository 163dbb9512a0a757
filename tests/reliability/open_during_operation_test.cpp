// The dialog's Open while an operation waits for a finger on a module whose captures take 1.5 s:
// the capture in progress is cut off by the port change and its reply arrives on the new port
// after the open. The login lets it arrive and drops it, and holds the link through its
// candidates, so the all-zero password is accepted on the same port and on another port that
// reaches the same module; the operation then ends with its own event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "console/direct_commands.h"
#include "console/status_line_recorder.h"
#include "console/status_texts.h"
#include "link/port_device_path.h"
#include "operations/operation_runner.h"
#include "tests/support/module_on_port.h"
#include "tests/support/recorded_events.h"

namespace {

using namespace std::chrono_literals;

enum : uint8_t { CAPTURE = 0x01, VERIFY_PASSWORD = 0x13 };

using OpenDuringAnOperation = ModuleOnPort;

// Waits until the module has received `count` capture commands in all.
bool CapturesReceived(const sim::ModuleServer& module, size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<int> codes = module.receivedCommands();
        if (static_cast<size_t>(std::count(codes.begin(), codes.end(), CAPTURE)) >= count)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(OpenDuringAnOperation, TheLoginTakesNeitherTheCutOffReplyNorALostTurnForARefusal) {
    ASSERT_EQ(SetModulePortDevice(4, module->devicePath().c_str()), 1);
    sim::Fault slowCapture;
    slowCapture.kind = sim::FaultKind::Delay;
    slowCapture.command = CAPTURE;
    slowCapture.times = 1000;
    slowCapture.value = 1500;
    module->armFault(slowCapture);
    module->clearReceivedFrames();
    StartOperation(ModuleVerify);

    size_t captures = 1;
    for (int port : {3, 4}) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(CapturesReceived(*module, captures));
        std::this_thread::sleep_for(300ms);  // well inside the capture's 1.5 s
        size_t before = module->receivedCommands().size();
        OpenPortAndLogIn(port, 57600);
        EXPECT_EQ(LastStatusText(), TEXT_CONNECTED[0]);
        // One candidate, the accepted one, and nothing of the operation's between the open and it.
        std::vector<int> codes = module->receivedCommands();
        ASSERT_GT(codes.size(), before);
        EXPECT_EQ(codes[before], VERIFY_PASSWORD);
        EXPECT_EQ(
            std::count(codes.begin() + static_cast<long>(before), codes.end(), VERIFY_PASSWORD), 1);
        captures = std::count(codes.begin(), codes.end(), CAPTURE) + 1;
    }
    // The finger never comes; with quick captures the operation runs out of attempts.
    module->clearFaults();
    ASSERT_TRUE(WaitUntilIdle(30000));
    EXPECT_EQ(RecordedEvents(), (Events{{EVT_PLACE_FINGER, 1}, {EVT_FINGER_TIMEOUT, 0}}));
}

}  // namespace
