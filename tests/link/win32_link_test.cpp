// The link's Windows backend under wine, against echo_peer on a pseudo-terminal that the prefix
// maps as COM3 and COM16. Wine neither enforces exclusive opening nor refuses any rate on a
// pseudo-terminal; those rules are proved on the POSIX backend.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "link/frame_exchange.h"
#include "link/module_port.h"

namespace {

using Bytes = std::vector<unsigned char>;

class Win32Link : public ::testing::Test {
  protected:
    void TearDown() override { CloseModulePort(); }
};

TEST_F(Win32Link, TheCaptureFrameGoesOutExactlyAndTheReplyIsFoundPastNoise) {
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    unsigned char body[MAX_FRAME_LENGTH] = {0x01, 0x00, 0x03, 0x01};
    ASSERT_EQ(SendFrameBody(body), 1);
    unsigned char reply[MAX_FRAME_LENGTH] = {};
    ASSERT_EQ(ReceiveFrameBody(reply, 3000), 1);
    EXPECT_EQ(reply[0], PacketId::Ack);
    EXPECT_EQ(reply[3], 0x00);
    // The peer echoes the raw frame it received after the confirmation code.
    Bytes echoed(reply + 4, reply + 1 + BodyLengthField(reply));
    EXPECT_EQ(echoed,
              (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x01, 0x00, 0x05}));
}

TEST_F(Win32Link, ASilentLineTimesOutAtTheLimit) {
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    unsigned char body[MAX_FRAME_LENGTH] = {0x01, 0x00, 0x07, 0x13, 0, 0, 0, 0};
    ASSERT_EQ(SendFrameBody(body), 1);
    unsigned char reply[MAX_FRAME_LENGTH] = {};
    DWORD start = GetTickCount();
    EXPECT_EQ(ReceiveFrameBody(reply, 500), 0);
    DWORD spent = GetTickCount() - start;
    EXPECT_GE(spent, 500u);
    EXPECT_LT(spent, 2000u);
}

// What the open set, read back from the device's side by the peer: 8 data bits, no parity, two
// stop bits and the rate. Of the time-outs, wine passes none on to the terminal: it keeps them
// itself and leaves the device at VMIN 0, VTIME 0 (a read that returns at once), so the read wait
// the link relies on is wine's own doing; the values are printed for the record.
TEST_F(Win32Link, TheLineSettingsReachTheDevice) {
    for (int rate : {57600, 115200}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(OpenModulePort(3, rate), 1);
        unsigned char body[MAX_FRAME_LENGTH] = {0x01, 0x00, 0x03, 0x5A};
        ASSERT_EQ(SendFrameBody(body), 1);
        unsigned char reply[MAX_FRAME_LENGTH] = {};
        ASSERT_EQ(ReceiveFrameBody(reply, 3000), 1);
        ASSERT_EQ(BodyLengthField(reply), 2 + 10);
        const unsigned char* settings = reply + 3;
        EXPECT_EQ(settings[0], 0x00);
        EXPECT_EQ(settings[1], 8) << "data bits";
        EXPECT_EQ(settings[2], 2) << "stop bits";
        EXPECT_EQ(settings[3], 0) << "parity";
        unsigned seen = settings[4] << 24 | settings[5] << 16 | settings[6] << 8 | settings[7];
        EXPECT_EQ(seen, static_cast<unsigned>(rate));
        std::printf("at %d baud the device has VMIN %d, VTIME %d\n", rate, settings[8],
                    settings[9]);
        EXPECT_EQ(CloseModulePort(), 1);
    }
}

TEST_F(Win32Link, PortsAboveNineOpenThroughTheDeviceNamespace) {
    EXPECT_EQ(OpenModulePort(16, 57600), 1);
    EXPECT_EQ(CloseModulePort(), 1);
}

TEST_F(Win32Link, OutOfRangePortsFailAndClosedPortsRefuseTraffic) {
    // The tests share one process, so the port may have been opened and closed before.
    ModulePortState before = CurrentModulePortState();
    EXPECT_NE(before, ModulePortState::Open);
    EXPECT_EQ(OpenModulePort(0, 57600), 0);
    EXPECT_EQ(OpenModulePort(17, 57600), 0);
    EXPECT_EQ(OpenModulePort(-3, 57600), 0);
    EXPECT_EQ(CurrentModulePortState(), before);
    EXPECT_EQ(CloseModulePort(), 1);
    EXPECT_EQ(CurrentModulePortState(), before);
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    EXPECT_EQ(CloseModulePort(), 1);
    EXPECT_EQ(CloseModulePort(), 1);
    EXPECT_EQ(CurrentModulePortState(), ModulePortState::Closed);
    unsigned char body[MAX_FRAME_LENGTH] = {0x01, 0x00, 0x03, 0x01};
    EXPECT_EQ(SendFrameBody(body), 0);
    DWORD start = GetTickCount();
    EXPECT_EQ(ReceiveFrameBody(body, 5000), 0);
    EXPECT_LT(GetTickCount() - start, 1000u);
}

}  // namespace
