// Enter and Esc as an operator presses them: keyboard input to the dialog in the foreground, read
// by the dialog manager, not a posted command. Esc ends the dialog with IDCANCEL (exit code 2)
// wherever the focus is. Enter ends it with IDOK (exit code 1) unless a push button is the
// dialog's default button: then Enter clicks that button and the dialog stays. Under wine a push
// button becomes the default when the Tab key brings the focus to it, not when it holds the focus
// from the start or from a mouse click.
#include "tests/e2e/console_rig.h"

namespace {

enum { EXIT_LIMIT_MS = 10000 };

}  // namespace

// Where the focus is when the key is pressed.
enum FocusBefore { AT_START, AFTER_A_BUTTON_CLICK, IN_A_FIELD };

class OperatorKeys : public ConsoleRig {
  protected:
    std::string Focus() { return Ok("focus"); }
    // What the operator did before the key: nothing, a mouse click on a button, one into a field.
    void Prepare(FocusBefore before) {
        switch (before) {
            case AT_START:
                EXPECT_EQ(Focus(), std::to_string(MODULE_ENROLL_BUTTON));
                break;
            case AFTER_A_BUTTON_CLICK:
                Ok("mouse-click " + std::to_string(COMPARE_BUTTON));
                EXPECT_EQ(WaitForStatus("比对失败"), "比对失败");
                EXPECT_EQ(Focus(), std::to_string(COMPARE_BUTTON));
                break;
            case IN_A_FIELD:
                Ok("mouse-click " + std::to_string(SLOT_FIELD));
                EXPECT_EQ(Focus(), std::to_string(SLOT_FIELD));
                break;
        }
    }
};

TEST_F(OperatorKeys, EscEndsTheDialogWithTwoAndEnterWithOneWhereNoButtonIsTheDefault) {
    StartModule({"--finger", "none"});
    for (FocusBefore before : {AT_START, AFTER_A_BUTTON_CLICK, IN_A_FIELD}) {
        for (const char* key : {"esc", "enter"}) {
            SCOPED_TRACE(std::string(key) + ", focus case " + std::to_string(before));
            StartConsole();
            Prepare(before);
            Ok(std::string("key ") + key);
            EXPECT_EQ(ConsoleExitCode(EXIT_LIMIT_MS), std::string(key) == "esc" ? 2 : 1);
        }
    }
}

TEST_F(OperatorKeys, EnterClicksTheButtonThatTabMadeTheDefaultAndEscStillEnds) {
    StartModule({"--finger", "none"});
    StartConsole();
    Ok("key tab");
    ASSERT_EQ(Focus(), std::to_string(VERIFY_BUTTON));
    // The port is not open: the verify's load fails at once.
    Ok("set 1009 -");
    Ok("key enter");
    EXPECT_EQ(WaitForStatus("验证失败"), "验证失败");
    EXPECT_EQ(ConsoleExitCode(1000), -1) << "Enter ended the dialog";
    Ok("key esc");
    EXPECT_EQ(ConsoleExitCode(EXIT_LIMIT_MS), 2);
}
