#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <future>
#include <thread>
#include <time.h>

#include "link/frame_exchange.h"
#include "link/module_port.h"
#include "link/port_device_path.h"
#include "sim/line/pseudo_terminal.h"
#include "tests/support/left_line_settings.h"
#include "tests/support/unprivileged.h"

namespace {

class ModulePortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line.ok());
        for (int port = 1; port <= LAST_PORT_NUMBER; ++port) {
            ASSERT_EQ(SetModulePortDevice(port, line.slavePath().c_str()), 1);
        }
    }
    void TearDown() override { CloseModulePort(); }
    sim::PseudoTerminal line;
};

TEST_F(ModulePortTest, PortNumbersOutsideOneToSixteenFailAndLeaveThePortAlone) {
    // Every port in range names a real device here, so only the range check can refuse these.
    for (int port : {0, 17, -1, -2147483647 - 1}) {
        EXPECT_EQ(OpenModulePort(port, 57600), 0) << port;
        EXPECT_EQ(CurrentModulePortState(), ModulePortState::NeverOpened) << port;
    }
    EXPECT_EQ(ModulePortDevice(0), nullptr);
    EXPECT_EQ(OpenModulePort(16, 57600), 1);
}

// The command-line console opens any port the system names; the dialog keeps to 1..16.
TEST_F(ModulePortTest, AnyPortOpensPortsUpTo255AndNothingBeyond) {
    ASSERT_EQ(SetModulePortDevice(LAST_SYSTEM_PORT_NUMBER, line.slavePath().c_str()), 1);
    EXPECT_EQ(SetModulePortDevice(LAST_SYSTEM_PORT_NUMBER + 1, "/dev/null"), 0);
    EXPECT_STREQ(ModulePortDevice(17), "/dev/ttyS16");
    EXPECT_EQ(ModulePortDevice(LAST_SYSTEM_PORT_NUMBER + 1), nullptr);
    EXPECT_EQ(OpenModulePort(LAST_SYSTEM_PORT_NUMBER, 57600), 0);
    for (int port : {0, LAST_SYSTEM_PORT_NUMBER + 1, -1})
        EXPECT_EQ(OpenAnyModulePort(port, 57600), 0) << port;
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::NeverOpened);
    ASSERT_EQ(OpenAnyModulePort(LAST_SYSTEM_PORT_NUMBER, 57600), 1);
    unsigned char body[8] = {0x01, 0x00, 0x03, 0x01};
    EXPECT_EQ(SendFrameBody(body), 1);
    EXPECT_EQ(line.readExactly(12, 2000).size(), 12u);
}

TEST_F(ModulePortTest, DefaultDeviceIsTheNthSerialDevice) {
    SetModulePortDevice(1, "");
    SetModulePortDevice(16, "");
    EXPECT_STREQ(ModulePortDevice(1), "/dev/ttyS0");
    EXPECT_STREQ(ModulePortDevice(16), "/dev/ttyS15");
}

// Read back from the module's side of the line, the master of the pseudo-terminal.
TEST_F(ModulePortTest, OpenAppliesEightDataBitsNoParityTwoStopBitsAndTheRate) {
    for (auto [rate, code] : {std::pair<int, speed_t>{57600, B57600}, {115200, B115200}}) {
        ASSERT_EQ(OpenModulePort(3, rate), 1);
        EXPECT_EQ(CurrentModulePortState(), ModulePortState::Open);
        EXPECT_EQ(ModulePortBaudRate(), rate);
        termios settings{};
        ASSERT_EQ(tcgetattr(line.masterFd(), &settings), 0);
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << rate;
        EXPECT_TRUE(settings.c_cflag & CSTOPB) << rate;
        EXPECT_FALSE(settings.c_cflag & PARENB) << rate;
        EXPECT_EQ(cfgetospeed(&settings), code) << rate;
        EXPECT_EQ(cfgetispeed(&settings), code) << rate;
        EXPECT_EQ(settings.c_cc[VMIN], 0) << rate;
        EXPECT_EQ(settings.c_cc[VTIME], 1) << rate;
        CloseModulePort();
        EXPECT_EQ(ModulePortBaudRate(), 0);
    }
}

// An earlier program left the device with XON/XOFF, hardware flow control and a terminal's
// processing on. The open clears every flag that changes the bytes or their flow (read back from
// the device's side), and then bytes that those flags would take (XON 11, XOFF 13, CR, LF, a byte
// with its top bit set) cross the line both ways as they are.
TEST_F(ModulePortTest, OpenClearsTheFlowControlAndProcessingThatAnEarlierProgramLeft) {
    ASSERT_TRUE(left_line_settings::LeaveOn(line.masterFd()));
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    termios settings{};
    ASSERT_EQ(tcgetattr(line.masterFd(), &settings), 0);
    std::printf("read back after the open: iflag %#o, oflag %#o, lflag %#o; flags on: \"%s\"\n",
                settings.c_iflag, settings.c_oflag, settings.c_lflag,
                left_line_settings::FlagsOn(settings).c_str());
    EXPECT_EQ(left_line_settings::FlagsOn(settings), "");
    EXPECT_EQ(settings.c_iflag, 0u);
    EXPECT_EQ(settings.c_oflag, 0u);
    EXPECT_EQ(settings.c_lflag, 0u);

    const std::vector<uint8_t> awkward = {0x11, 0x13, 0x0D, 0x0A, 0x11, 0x03, 0x7F, 0x93, 0x13};
    std::vector<uint8_t> sent = {0x01, 0x00, static_cast<uint8_t>(awkward.size() + 2)};
    sent.insert(sent.end(), awkward.begin(), awkward.end());
    ASSERT_EQ(SendFrameBody(sent.data()), 1);
    std::vector<uint8_t> out = line.readExactly(sent.size() + 8, 2000);
    ASSERT_EQ(out.size(), sent.size() + 8);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 6, out.end() - 2), sent);

    unsigned char frame[MAX_FRAME_LENGTH];
    int length = 0;
    std::vector<uint8_t> reply = {0x02, 0x00, static_cast<uint8_t>(awkward.size() + 2)};
    reply.insert(reply.end(), awkward.begin(), awkward.end());
    ASSERT_EQ(BuildFrame(reply.data(), static_cast<int>(reply.size()) + 2, frame, &length), 1);
    ASSERT_TRUE(line.write(frame, static_cast<size_t>(length)));
    unsigned char body[MAX_FRAME_LENGTH] = {};
    ASSERT_EQ(ReceiveFrameBody(body, 2000), 1);
    EXPECT_EQ(std::vector<uint8_t>(body, body + reply.size()), reply);
}

// Root ignores the exclusive mark; an ordinary user is shut out by a mark left behind.
TEST_F(ModulePortTest, ARefusedRateLeavesTheDeviceOpenableByAnOrdinaryUser) {
    unprivileged::GiveToTestUser(line.slavePath());
    std::string why;
    int failed = unprivileged::Run(
        [] {
            if (OpenModulePort(3, 12345) != 0)
                return 1;
            if (OpenModulePort(3, 57600) != 1)
                return 2;
            CloseModulePort();
            return OpenModulePort(3, 115200) == 1 ? 0 : 3;
        },
        &why);
    if (failed < 0)
        GTEST_SKIP() << why;
    EXPECT_EQ(failed, 0) << "1: the bad rate was taken, 2: the good open after it failed, "
                            "3: the open after a close failed";
}

// Wine neither enforces exclusive opening nor refuses rates on a pseudo-terminal, so these two
// rules are proved here, on the POSIX backend.
TEST_F(ModulePortTest, AHeldDeviceCannotBeOpenedAgainAndThePortKeepsWhatItHeld) {
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    EXPECT_EQ(OpenModulePort(4, 57600), 0);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::Open);
    unsigned char body[8] = {0x01, 0x00, 0x03, 0x01};
    EXPECT_EQ(SendFrameBody(body), 1) << "the held port was lost";
    EXPECT_EQ(line.readExactly(12, 2000).size(), 12u);
}

TEST_F(ModulePortTest, ARefusedRateFailsAndReleasesTheDevice) {
    EXPECT_EQ(OpenModulePort(3, 12345), 0);
    EXPECT_EQ(OpenModulePort(3, 0), 0);
    EXPECT_EQ(OpenModulePort(3, -57600), 0);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::NeverOpened);
    EXPECT_EQ(OpenModulePort(3, 57600), 1);
}

TEST_F(ModulePortTest, AMissingDeviceFails) {
    SetModulePortDevice(5, "/dev/quorvel-no-such-device");
    EXPECT_EQ(OpenModulePort(5, 57600), 0);
}

TEST_F(ModulePortTest, CloseBeforeOpenAndASecondCloseDoNothing) {
    EXPECT_EQ(CloseModulePort(), 1);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::NeverOpened);
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    EXPECT_EQ(CloseModulePort(), 1);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::Closed);
    EXPECT_EQ(CloseModulePort(), 1);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::Closed);
    // The device was released: it opens again.
    EXPECT_EQ(OpenModulePort(3, 57600), 1);
}

TEST_F(ModulePortTest, AnEmptyReadWaitsAboutOneReadWait) {
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    unsigned char body[MAX_FRAME_LENGTH];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReceiveFrameBody(body, 0), 0);  // one pass, then past a limit of 0
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(80));
    EXPECT_LT(spent, std::chrono::milliseconds(1000));
}

static double ThreadCpuMs() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
}

TEST_F(ModulePortTest, AVanishedDeviceNeverMakesAReceiveSpin) {
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    auto receive = std::async(std::launch::async, [] {
        unsigned char body[MAX_FRAME_LENGTH];
        double cpuBefore = ThreadCpuMs();
        int result = ReceiveFrameBody(body, 1000);
        return std::make_pair(result, ThreadCpuMs() - cpuBefore);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    line.hangUp();  // the adapter is unplugged: from now on every read fails at once
    auto [result, cpuMs] = receive.get();
    EXPECT_EQ(result, 0);
    EXPECT_LT(cpuMs, 200.0) << "the receive spun on a failing device";
}

}  // namespace
