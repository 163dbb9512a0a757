// The Windows quorvel-cli.exe's tap between two COM ports, under wine: the module (the simulator)
// on COM4, the tap's host port COM5 cabled null-modem to COM3, where the dialog opens its port.
// The dialog's log-in, module enroll and identify cross the tap; Ctrl-C ends it as a success, and
// its capture, read by tshark with the dissector, holds the session's commands and answers in
// both directions.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/console_rig.h"

namespace {

// tshark's fields of each record of the capture, one line each.
std::string TsharkFields(const std::string& capture) {
    const char* dissector = std::getenv("QUORVEL_DISSECTOR");
    if (dissector == nullptr)
        return "QUORVEL_DISSECTOR is not set";
    std::string command = std::string("tshark -n -X lua_script:") + dissector + " -r " + capture +
                          " -T fields -e quorvel.direction -e quorvel.command -e quorvel.code" +
                          " 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

}  // namespace

class WindowsTap : public ConsoleRig {};

TEST_F(WindowsTap, TheDialogsLogInEnrollAndIdentifyCrossTheTapBetweenTwoPorts) {
    StartModuleBehindWindowsTap({"--finger", "auto"});
    StartConsole();
    OpenAndLogIn();
    Ok("set 1003 5");
    EXPECT_EQ(RunButton(MODULE_ENROLL_BUTTON, "登记ID成功"), "登记ID成功");
    EXPECT_EQ(RunButton(IDENTIFY_BUTTON, "识别成功:5"), "识别成功:5");
    Screenshot("windows-tap");
    EXPECT_EQ(StopTap(), 0);

    std::string rows = TsharkFields(CapturePath());
    for (const char* row :
         {"host to module\tVerifyPassword\t\n", "module to host\tVerifyPassword\t0x00\n",
          "host to module\tCaptureImage\t\n", "host to module\tStoreTemplate\t\n",
          "module to host\tStoreTemplate\t0x00\n", "host to module\tSearchTemplates\t\n",
          "module to host\tSearchTemplates\t0x00\n"})
        EXPECT_NE(rows.find(row), std::string::npos) << row << "not in:\n" << rows;
}
