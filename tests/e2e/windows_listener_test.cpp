// The Windows quorvel-cli.exe's listener, under wine: the dialog on COM3 talks to the simulator
// over a line whose two directions are copied to COM6 and COM7, as two receive-only adapters hear
// them. The listener hears the dialog's log-in, module enroll and identify, and its capture holds
// every frame that crossed, in order and with its direction.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/console_rig.h"
#include "tests/support/capture_file.h"

class WindowsListener : public ConsoleRig {};

TEST_F(WindowsListener, HearsTheDialogsSessionInOrderOnTwoReceiveOnlyPorts) {
    StartModuleHeardByWindowsListener({"--finger", "auto"});
    StartConsole();
    OpenAndLogIn();
    Ok("set 1003 6");
    EXPECT_EQ(RunButton(MODULE_ENROLL_BUTTON, "登记ID成功"), "登记ID成功");
    EXPECT_EQ(RunButton(IDENTIFY_BUTTON, "识别成功:6"), "识别成功:6");
    EXPECT_EQ(StopListener(), 0);

    ParsedCapture capture;
    std::string error;
    ASSERT_TRUE(ReadCapture(CapturePath(), &capture, &error)) << error;
    std::vector<std::string> heard;
    for (const CaptureRecord& record : capture.records) {
        std::string text = record.direction == HOST_TO_MODULE ? ">" : "<";
        for (uint8_t byte : record.bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            text += hex;
        }
        heard.push_back(text);
    }
    std::vector<std::string> crossed = CrossedFrames();
    ASSERT_GT(crossed.size(), 10u);
    EXPECT_EQ(heard, crossed);
}
