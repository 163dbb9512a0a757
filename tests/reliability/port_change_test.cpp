// A port change while a command waits inside a read that ignores its read wait (a driver that
// took no notice of the time-outs): the dialog's Close returns within its bound, and the command
// ends with its failure. Over the in-memory port, whose reads can be made to block.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/link_lock.h"
#include "commands/module_commands.h"
#include "console/direct_commands.h"
#include "console/status_line_recorder.h"
#include "console/status_texts.h"
#include "link/frame_codec.h"
#include "link/module_port.h"
#include "link/port_backend_memory.h"
#include "link/tick_counter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bound of a port change when the system call has to be cancelled, and some slack for a
// loaded machine.
const auto kBound = std::chrono::milliseconds(2 * PORT_CHANGE_WAIT_MS + PORT_LOCK_WAIT_MS + 400);

class PortChangeUnderABlockedRead : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMemoryPort(0, 0);
        // Limits run on the port's own clock; the port change's bounds are real time anyway.
        SetTickSource(&MemoryPortTicks);
        ASSERT_EQ(OpenModulePort(3, 57600), 1);
        BlockMemoryPortReads(true, cancelEndsIt());
        capture = std::async(std::launch::async, [] { return CaptureImage(); });
        auto deadline = Clock::now() + 3s;
        while (!MemoryPortReadBlocked() && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(MemoryPortReadBlocked());
    }
    void TearDown() override {
        BlockMemoryPortReads(false);
        if (capture.valid())
            capture.wait();
        CloseModulePort();
        SetTickSource(nullptr);
    }
    virtual bool cancelEndsIt() const { return true; }

    // What the dialog's Close or Open takes, in real time.
    template <typename Change>
    static Clock::duration Timed(Change change) {
        auto start = Clock::now();
        change();
        return Clock::now() - start;
    }

    std::future<CommandStatus> capture;
};

TEST_F(PortChangeUnderABlockedRead, CloseCancelsTheReadAndReturnsWithinItsBound) {
    auto spent = Timed([] { ClosePort(); });
    EXPECT_LT(spent, kBound);
    EXPECT_GE(spent, std::chrono::milliseconds(PORT_CHANGE_WAIT_MS)) << "cancelled before its wait";
    EXPECT_GE(MemoryPortCancels(), 1u);
    ASSERT_EQ(capture.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(capture.get(), NoReply);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::Closed);
}

TEST_F(PortChangeUnderABlockedRead, OpenCancelsTheReadAndLogsInOnTheNewPort) {
    // The module's answer to the first candidate: after the login's own purge and the candidate's.
    StartMemoryPortReply();
    StartMemoryPortReply();
    const unsigned char ack[] = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A};
    FeedMemoryPort(ack, sizeof ack);
    auto spent = Timed([] { OpenPortAndLogIn(4, 57600); });
    EXPECT_LT(spent, kBound);
    EXPECT_EQ(capture.get(), NoReply);
    EXPECT_EQ(LastStatusText(), TEXT_CONNECTED[0]);
}

// The read does not even end when cancelled: the change goes ahead without the link, the close is
// left to the moment the read returns, and an open meanwhile fails rather than waits.
class PortChangeUnderAStuckRead : public PortChangeUnderABlockedRead {
  protected:
    bool cancelEndsIt() const override { return false; }
};

TEST_F(PortChangeUnderAStuckRead, CloseReturnsWithinItsBoundAndThePortClosesWhenTheReadReturns) {
    auto spent = Timed([] { ClosePort(); });
    EXPECT_LT(spent, kBound);
    // The open waits for the port's lock as long as the close did.
    spent = Timed([] { OpenPortAndLogIn(3, 57600); });
    EXPECT_LT(spent, kBound + std::chrono::milliseconds(PORT_LOCK_WAIT_MS));
    EXPECT_EQ(LastStatusText(), TEXT_OPEN_FAILED);
    BlockMemoryPortReads(false);
    ASSERT_EQ(capture.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(capture.get(), NoReply);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::Closed);
    // The link went back to its queue: a command runs (and fails, with no port) at once.
    EXPECT_EQ(EmptyTemplates(), SendFailed);
}

}  // namespace
