// The dialog through quorvel-cli's tap, and the same session replayed by the simulator: COM3 is
// the tap's pseudo-terminal, the module sits behind it; open, module enroll and identify succeed
// through it and the capture holds their frames. The capture, replayed, serves the dialog the
// same session again; a dialog that goes another way (another slot) ends the replay, which names
// the frame that differed.
#include <set>

#include "capture/command_names.h"
#include "tests/e2e/console_rig.h"
#include "tests/support/capture_file.h"

class TapAndReplay : public ConsoleRig {
  protected:
    // Open, module enroll into the slot, identify: the session recorded and replayed.
    void Session(int slot) {
        OpenAndLogIn();
        Ok("set 1003 " + std::to_string(slot));
        EXPECT_EQ(RunButton(MODULE_ENROLL_BUTTON, "登记ID成功"), "登记ID成功");
        EXPECT_EQ(RunButton(IDENTIFY_BUTTON, "识别成功:" + std::to_string(slot)),
                  "识别成功:" + std::to_string(slot));
    }
};

TEST_F(TapAndReplay, TheDialogThroughTheTapIsRecordedAndItsReplayServesItAgain) {
    // Through the tap.
    StartModuleBehindTap({"--finger", "auto"});
    StartConsole();
    Session(7);
    EXPECT_EQ(StopTap(), 0);
    StopModule();

    // The capture holds the session's commands from the dialog and the module's answers.
    ParsedCapture capture;
    std::string error;
    ASSERT_TRUE(ReadCapture(CapturePath(), &capture, &error)) << error;
    std::set<std::string> sent;
    size_t answers = 0;
    for (const CaptureRecord& record : capture.records) {
        if (record.direction == HOST_TO_MODULE && record.bytes.size() > 9 && record.bytes[6] == 1)
            sent.insert(CommandName(record.bytes[9]));
        answers += record.direction == MODULE_TO_HOST;
    }
    for (const char* command : {"VerifyPassword", "CaptureImage", "ExtractFeatures",
                                "MergeFeatures", "StoreTemplate", "SearchTemplates"})
        EXPECT_TRUE(sent.count(command)) << command << " is not in the capture";
    EXPECT_GT(answers, 8u);

    // The replay, to the same dialog opening the port again: the same session, every frame.
    StartModule({"--replay", CapturePath()});
    Session(7);
    EXPECT_EQ(EndModuleForItsCode(), 0);
    EXPECT_NE(ModuleOutput(500).find("the host sent all"), std::string::npos);

    // A dialog that enrolls into another slot: the replay stops there and names the frame.
    StartModule({"--replay", CapturePath()});
    OpenAndLogIn();
    Ok("set 1003 8");
    Ok("set 1009 -");
    Press(MODULE_ENROLL_BUTTON);
    std::string said = ModuleOutput(OPERATION_LIMIT_MS);
    EXPECT_NE(said.find("differs from the capture"), std::string::npos) << said;
    EXPECT_NE(said.find("| StoreTemplate(buffer 1, page 7)"), std::string::npos) << said;
    EXPECT_NE(said.find("| StoreTemplate(buffer 1, page 8)"), std::string::npos) << said;
    EXPECT_EQ(EndModuleForItsCode(), 3);
    Screenshot("tap-and-replay");
}
