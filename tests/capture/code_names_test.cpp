// A code file as a person writes it from a module's data sheet: codes in hex or decimal, names to
// the end of the line, comments and blank lines; and every line that cannot be read, named.
#include <gtest/gtest.h>

#include "capture/code_names.h"

namespace {

TEST(CodeNames, AFileReadsAsWrittenAndReplacesTheTableInUse) {
    std::vector<CodeName> names;
    std::string error;
    ASSERT_TRUE(
        ReadCodeNames("# from the data sheet\n\n  0x02   no finger on the sensor  \r\n"
                      "16 template store full\n0XfF last\n",
                      &names, &error))
        << error;
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].code, 2);
    EXPECT_EQ(names[0].name, "no finger on the sensor");
    EXPECT_EQ(names[1].code, 16);
    EXPECT_EQ(names[2].code, 255);

    UseCodeNames(names);
    EXPECT_EQ(ConfirmationCodeText(2), "refused: no finger on the sensor");
    // The table is replaced, not added to: the simulator's names are gone.
    EXPECT_EQ(ConfirmationCodeText(0x0A), "refused");
    UseCodeNames(SimulatorCodeNames());
    EXPECT_EQ(ConfirmationCodeText(0x0A), "refused: page empty");
}

TEST(CodeNames, ALineThatCannotBeReadIsNamed) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"0x1\nx2 two\n", "line 1: code 1 has no name"},
        {"0x100 big\n", "line 1: '0x100' is not a code 0..255"},
        {"-1 minus\n", "line 1: '-1' is not a code"},
        {"1 a\n\n# c\n0x01 b\n", "line 4: code 1 is named twice"},
        {"0x0G bad hex\n", "line 1: '0x0G' is not a code"},
    };
    for (const Case& c : cases) {
        std::vector<CodeName> names;
        std::string error;
        EXPECT_FALSE(ReadCodeNames(c.text, &names, &error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
