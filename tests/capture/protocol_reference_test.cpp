// docs/protocol.md is what the command table writes: when it is not, the file as it should be is
// written beside the test, to be copied over the source.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "capture/protocol_reference.h"

namespace {

TEST(ProtocolReference, TheDocumentIsWhatTheCommandTableWrites) {
    std::ifstream in(QUORVEL_PROTOCOL_REFERENCE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string held = text.str();
    std::string written = ProtocolReference();
    if (held == written)
        return;
    std::ofstream("protocol.md", std::ios::binary) << written;
    size_t at = 0;
    while (at < held.size() && at < written.size() && held[at] == written[at])
        ++at;
    // The newline before the first differing byte starts that line: for held "ab\ncd" and written
    // "ab\nce", at is 4, rfind from 3 finds 2, so the line starts at 3.
    size_t line = held.rfind('\n', at == 0 ? 0 : at - 1);
    // With no newline before it, the difference is on the first line.
    line = line == std::string::npos ? 0 : line + 1;
    // One offset serves both texts, since they agree up to at; where no newline follows, find
    // gives npos and substr takes the rest.
    ADD_FAILURE() << "docs/protocol.md is not what the command table writes; the file as it "
                     "should be is protocol.md in the test's folder (copy it over the source). "
                     "The first line that differs:\n  held:    "
                  << held.substr(line, held.find('\n', line) - line)
                  << "\n  written: " << written.substr(line, written.find('\n', line) - line);
}

// Each fragment must appear verbatim, so a change in table layout, spacing or example bytes fails
// here.
TEST(ProtocolReference, ItGivesTheFrameTheChecksumAndEveryCommandWithAnExample) {
    std::string text = ProtocolReference();
    for (const char* part :
         {"| 7 | 2 | Length | the Contents bytes + 2", "the low 16 bits of the sum",
          "EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B", "### `0x06` StoreTemplate",
          "EF 01 FF FF FF FF 01 00 06 06 01 00 07 00 15`, "
          "StoreTemplate(buffer 1, page 7)",
          "| `0x0A` | ReadImage | none | none | from the module, 36,864 bytes | 16 s |",
          "| `0x0A` | page empty |"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
