// The dissector's command set is the command table's, and its default code names the simulated
// module's: each block between its markers in capture/quorvel.lua is, line for line, what the
// table writes. When it is not, the file as it
// should be is written beside the test, to be copied over the source.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "capture/dissector_table.h"

namespace {

// The file's block between "-- BEGIN NAME" and "-- END NAME" against what the table writes; when
// they differ, the file as it should be is written beside the test.
void ExpectBlock(const std::string& name, const std::string& written) {
    std::ifstream in(QUORVEL_DISSECTOR, std::ios::binary);
    ASSERT_TRUE(in) << QUORVEL_DISSECTOR;
    std::stringstream text;
    text << in.rdbuf();
    std::string lua = text.str();
    std::string beginMark = "-- BEGIN " + name + "\n";
    std::string endMark = "-- END " + name + "\n";
    size_t begin = lua.find(beginMark);
    size_t end = lua.find(endMark);
    ASSERT_NE(begin, std::string::npos) << "no " << beginMark;
    ASSERT_NE(end, std::string::npos) << "no " << endMark;
    ASSERT_LT(begin, end);
    begin += beginMark.size();

    std::string held = lua.substr(begin, end - begin);
    if (held == written)
        return;
    std::string fixed = lua.substr(0, begin) + written + lua.substr(end);
    std::ofstream("quorvel.lua", std::ios::binary) << fixed;
    size_t at = 0;
    while (at < held.size() && at < written.size() && held[at] == written[at])
        ++at;
    size_t line = held.rfind('\n', at == 0 ? 0 : at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    ADD_FAILURE() << "capture/quorvel.lua's " << name << " is not the table's; the file as "
                  << "the table writes it is quorvel.lua in the test's folder (copy it over the "
                     "source). The first line that differs:\n  held:    "
                  << held.substr(line, held.find('\n', line) - line)
                  << "\n  written: " << written.substr(line, written.find('\n', line) - line);
}

TEST(DissectorCommandSet, TheDissectorHoldsTheCommandTableFieldByField) {
    ExpectBlock("COMMAND SET", DissectorCommandSet());
}

TEST(DissectorCodeNames, TheDissectorHoldsTheSimulatorsCodeNames) {
    ExpectBlock("CONFIRMATION CODES", DissectorCodeNames());
}

}  // namespace
