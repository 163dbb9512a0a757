// The dialog's characters under two ANSI code pages: the tree's own en_US session (1252) and a
// zh_CN one of its own (936), as on a Chinese Windows. In both, every caption reads back as the
// template's, the status texts as their characters, and the dialog's actual font has a glyph for
// every character of every caption and every status text.
#include <iostream>

#include "console/operation_texts.h"
#include "console/status_texts.h"
#include "tests/e2e/console_rig.h"
#include "tests/support/code_page_936.h"

namespace {

enum { TEMPLATE_ITEMS = 23 };

// The last tab-separated field of an answer.
std::string LastField(const std::string& line) {
    return line.substr(line.rfind('\t') + 1);
}

// Every text the status line can show, as characters: the start text and the fixed texts; the
// identify text is its prefix followed by digits.
std::vector<std::string> StatusTexts() {
    const char* const fixed[] = {
        TEXT_OPEN_FAILED,
        TEXT_OPEN_SUCCEEDED,
        TEXT_CONNECTED[0],
        TEXT_CONNECTED[1],
        TEXT_CONNECTED[2],
        TEXT_PASSWORD_REFUSED,
        TEXT_DELETE_SUCCEEDED,
        TEXT_DELETE_FAILED,
        TEXT_ERASE_SUCCEEDED,
        TEXT_ERASE_FAILED,
        TEXT_CLEAR_PASSWORD_SUCCEEDED,
        TEXT_CLEAR_PASSWORD_FAILED,
        TEXT_SET_BAUD_SUCCEEDED,
        TEXT_SET_BAUD_FAILED,
        TEXT_PLACE_FINGER,
        TEXT_LIFT_FINGER,
        TEXT_HOST_ENROLL_SUCCEEDED,
        TEXT_HOST_ENROLL_FAILED,
        TEXT_HOST_CAPTURE_SUCCEEDED,
        TEXT_HOST_CAPTURE_FAILED,
        TEXT_MODULE_ENROLL_SUCCEEDED,
        TEXT_MODULE_ENROLL_FAILED,
        TEXT_VERIFY_SUCCEEDED,
        TEXT_VERIFY_FAILED,
        TEXT_IDENTIFY_FAILED,
        TEXT_FINGER_TIMEOUT,
        TEXT_COMPARE_SUCCEEDED,
        TEXT_COMPARE_FAILED,
        TEXT_VERIFY_LOAD_FAILED,
    };
    std::vector<std::string> texts = {
        "...", FromCodePage936(TEXT_IDENTIFY_SUCCEEDED_PREFIX) + "0123456789"};
    for (const char* text : fixed)
        texts.push_back(FromCodePage936(text));
    return texts;
}

}  // namespace

class DialogCharacters : public ConsoleRig {
  protected:
    // The whole dialog in this session, whose ANSI code page is codePage.
    void CheckWholeDialog(const std::string& codePage, const std::string& session) {
        ASSERT_EQ(Ok("acp"), codePage);
        StartModule({"--password", "7264756b", "--finger", "none"});
        StartConsole();
        std::string file = WindowsPath(ConsolePath());
        std::string font = Ok("font");
        std::cout << "the dialog's font: " << font << std::endl;

        // Every caption as the template holds it; a field's text is its value instead.
        std::vector<std::string> captions;
        for (int i = 0; i < TEMPLATE_ITEMS; ++i) {
            std::string item = Ok("template-item " + file + " " + std::to_string(i));
            std::string shown = Ok("control " + std::to_string(i));
            if (item.find("\tEDIT\t") != std::string::npos ||
                item.find("\t#129\t") != std::string::npos)
                continue;
            EXPECT_EQ(LastField(shown), LastField(item)) << "control " << i;
            captions.push_back(LastField(item));
        }
        for (const std::string& text : captions)
            EXPECT_EQ(Drive("glyphs " + text), "ok " + font) << "caption " << text;
        for (const std::string& text : StatusTexts())
            EXPECT_EQ(Drive("glyphs " + text), "ok " + font) << "status text " << text;

        // Status texts of the direct commands and of an operation, read back as characters.
        Press(OPEN_BUTTON);
        EXPECT_EQ(WaitForStatus("连接设备成功2"), "连接设备成功2");
        Ok("set 1003 300");
        EXPECT_EQ(ClickForStatus(DELETE_BUTTON), "删除成功");
        EXPECT_EQ(ClickForStatus(COMPARE_BUTTON), "比对失败");
        Press(HOST_CAPTURE_BUTTON);
        EXPECT_EQ(WaitForStatus("等待超时,请重来", 20000), "等待超时,请重来");
        EXPECT_FALSE(Screenshot(session + "-session-dialog").empty());
    }
};

using EnglishSession = DialogCharacters;
using ChineseSession = DialogCharacters;

TEST_F(EnglishSession, EveryCaptionAndStatusTextIsItsCharactersInAFontThatHasThem) {
    CheckWholeDialog("1252", "english");
}

TEST_F(ChineseSession, EveryCaptionAndStatusTextIsItsCharactersInAFontThatHasThem) {
    CheckWholeDialog("936", "chinese");
}
