// The dissector's command set is the command table's: the block between the markers of
// capture/quorvel.lua is, line for line, what the table writes. When it is not, the file as it
// should be is written beside the test, to be copied over the source.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "capture/dissector_table.h"

namespace {

const char BEGIN_MARK[] = "-- BEGIN COMMAND SET\n";
const char END_MARK[] = "-- END COMMAND SET\n";

TEST(DissectorCommandSet, TheDissectorHoldsTheCommandTableFieldByField) {
    std::ifstream in(QUORVEL_DISSECTOR, std::ios::binary);
    ASSERT_TRUE(in) << QUORVEL_DISSECTOR;
    std::stringstream text;
    text << in.rdbuf();
    std::string lua = text.str();
    size_t begin = lua.find(BEGIN_MARK);
    size_t end = lua.find(END_MARK);
    ASSERT_NE(begin, std::string::npos) << "no " << BEGIN_MARK;
    ASSERT_NE(end, std::string::npos) << "no " << END_MARK;
    ASSERT_LT(begin, end);
    begin += sizeof BEGIN_MARK - 1;

    std::string held = lua.substr(begin, end - begin);
    std::string written = DissectorCommandSet();
    if (held == written)
        return;
    std::string fixed = lua.substr(0, begin) + written + lua.substr(end);
    std::ofstream("quorvel.lua", std::ios::binary) << fixed;
    size_t at = 0;
    while (at < held.size() && at < written.size() && held[at] == written[at])
        ++at;
    size_t line = held.rfind('\n', at == 0 ? 0 : at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    ADD_FAILURE() << "capture/quorvel.lua's command set is not the command table's; the file as "
                     "the table writes it is quorvel.lua in the test's folder (copy it over the "
                     "source). The first line that differs:\n  held:    "
                  << held.substr(line, held.find('\n', line) - line)
                  << "\n  written: " << written.substr(line, written.find('\n', line) - line);
}

}  // namespace
