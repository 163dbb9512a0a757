// The link's Windows backend under wine, against echo_peer on a pseudo-terminal that the prefix
// maps as COM3 and COM16. Wine neither enforces exclusive opening nor refuses any rate on a
// pseudo-terminal; those rules are proved on the POSIX backend.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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
        ASSERT_GE(BodyLengthField(reply), 2 + 10);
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

// The flags the device has on, as the peer names them: "" for none.
std::string DeviceFlags() {
    unsigned char body[MAX_FRAME_LENGTH] = {0x01, 0x00, 0x03, 0x5A};
    if (!SendFrameBody(body))
        return "(no request)";
    unsigned char reply[MAX_FRAME_LENGTH] = {};
    if (!ReceiveFrameBody(reply, 3000) || BodyLengthField(reply) < 2 + 10)
        return "(no reply)";
    return std::string(reply + 3 + 10, reply + 1 + BodyLengthField(reply));
}

// Another program (a terminal, `mode COM3 xon=on`) left the port with XON/XOFF both ways, CTS/DSR
// handshaking, RTS handshaking, null stripping, error-character replacement and long read
// time-outs; the driver keeps them between opens. An open sets every one of them again: the device
// has no flow control on (read back by the peer), and bytes that flow control would take, XON (11)
// and XOFF (13), cross both ways as they are.
TEST_F(Win32Link, AnOpenSetsEveryLineSettingThatAnEarlierProgramLeft) {
    HANDLE other =
        CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DCB left;
    ZeroMemory(&left, sizeof left);
    left.DCBlength = sizeof left;
    ASSERT_TRUE(GetCommState(other, &left));
    left.fOutX = TRUE;
    left.fInX = TRUE;
    left.fOutxCtsFlow = TRUE;
    left.fOutxDsrFlow = TRUE;
    left.fRtsControl = RTS_CONTROL_HANDSHAKE;
    left.fNull = TRUE;
    left.fErrorChar = TRUE;
    left.fTXContinueOnXoff = FALSE;
    EXPECT_TRUE(SetCommState(other, &left));
    COMMTIMEOUTS slow = {MAXDWORD, 0, 5000, 10, 2000};
    EXPECT_TRUE(SetCommTimeouts(other, &slow));
    CloseHandle(other);

    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    // An empty read lasts one read wait, not the 5 s constant left behind.
    unsigned char nothing[MAX_FRAME_LENGTH] = {};
    DWORD start = GetTickCount();
    EXPECT_EQ(ReceiveFrameBody(nothing, 0), 0);
    EXPECT_LT(GetTickCount() - start, 1000u);
    std::string flags = DeviceFlags();
    std::printf("the device's flags after the open: \"%s\"\n", flags.c_str());
    for (const char* flag : {"ixon", "ixoff", "crtscts", "istrip", "icrnl", "inlcr", "igncr",
                             "parmrk", "opost", "icanon", "echo", "isig", "iexten"})
        EXPECT_EQ((" " + flags + " ").find(std::string(" ") + flag + " "), std::string::npos)
            << flag << " is on: " << flags;

    // XON and XOFF in a command's Contents; the peer echoes the frame back inside its reply.
    unsigned char body[MAX_FRAME_LENGTH] = {0x01, 0x00, 0x0B, 0x11, 0x13, 0x11,
                                            0x13, 0x0D, 0x0A, 0x00, 0x93, 0x13};
    ASSERT_EQ(SendFrameBody(body), 1);
    unsigned char reply[MAX_FRAME_LENGTH] = {};
    ASSERT_EQ(ReceiveFrameBody(reply, 3000), 1);
    Bytes echoed(reply + 4, reply + 1 + BodyLengthField(reply));
    ASSERT_EQ(echoed.size(), 6u + 12u + 2u);
    EXPECT_EQ(Bytes(echoed.begin() + 6, echoed.end() - 2), Bytes(body, body + 12));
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
