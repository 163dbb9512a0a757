// The dissector (capture/quorvel.lua) through tshark, on captures written here: replies matched
// to commands in the order the module answers them, each with its response time, and warnings
// for a command sent while another is unanswered, a command that got no reply, a reply to no
// command and a data frame outside any stream; several frames in one record; USER0 records that
// are not Quorvel's left to the dissector that had them; and the README's two ways of loading it
// at once.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture/capture_writer.h"
#include "capture/pcapng_blocks.h"
#include "link/frame_codec.h"
#include "tests/support/frame_of.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tshark_fields.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

struct Row {
    LineDirection from;
    uint64_t atMs;
    Bytes bytes;
    const char* info;     // the Info column
    const char* expert;   // part of the expert messages, or "" for none
    const char* seconds;  // the response time, or "" for none
};

class DissectorExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
    }
    // The rows as a Quorvel capture (its interface described with its rate), one record each.
    std::string Write(const std::vector<Row>& rows, const std::string& role = "the test") {
        std::string path = folder + "/exchange.pcapng";
        std::ofstream out(path, std::ios::binary);
        CaptureWriter writer(
            [&out](const std::vector<uint8_t>& block) {
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size()));
                return static_cast<bool>(out);
            },
            "test", "COM3", role, 57600);
        for (const Row& row : rows) {
            CaptureRecord record;
            record.timeUs = 1700000000000000ull + row.atMs * 1000;
            record.direction = row.from;
            record.bytes = row.bytes;
            writer.record(record);
        }
        return path;
    }
    // tshark with the dissector and these arguments: what it prints. A tshark that fails, or
    // says anything on its error stream but the warning about root, fails the test.
    std::string Tshark(const std::string& arguments, const std::string& environment = "") {
        std::string errors = folder + "/tshark.err";
        std::string command = environment +
                              " tshark -n -X lua_script:" + std::string(QUORVEL_DISSECTOR) + " " +
                              arguments + " 2>" + errors;
        std::FILE* output = popen(command.c_str(), "r");
        EXPECT_NE(output, nullptr);
        if (!output)
            return "";
        std::string text;
        char chunk[1024];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, output)) > 0;)
            text.append(chunk, n);
        int status = pclose(output);
        std::stringstream said;
        said << std::ifstream(errors).rdbuf();
        std::string complaint = said.str();
        size_t root = complaint.find("Running as user \"root\"");
        if (root != std::string::npos)
            complaint.erase(root, complaint.find('\n', root) - root + 1);
        EXPECT_EQ(status, 0) << complaint;
        EXPECT_EQ(complaint, "");
        return text;
    }
    ScratchFolder scratch{"dissector"};
    std::string folder;
};

const Bytes kCapture = FrameOf(PacketId::Command, {0x01});
const Bytes kVerify = FrameOf(PacketId::Command, {0x13, 0, 0, 0, 0});
const Bytes kReadImage = FrameOf(PacketId::Command, {0x0A});
const Bytes kOk = FrameOf(PacketId::Ack, {0x00});
const Bytes kNoFinger = FrameOf(PacketId::Ack, {0x03});
const Bytes kData = FrameOf(PacketId::Data, {1, 2, 3});
const Bytes kEnd = FrameOf(PacketId::EndData, {4});

TEST_F(DissectorExchange, RepliesAreMatchedInOrderWithTheirTimesAndWhatIsAmissIsSaid) {
    const std::vector<Row> rows = {
        // A second CaptureImage before the first one's reply: each reply is its own command's.
        {HOST_TO_MODULE, 0, kCapture, "> CaptureImage", "", ""},
        {HOST_TO_MODULE, 100, kCapture, "> CaptureImage",
         "Sent while CaptureImage (frame 1) is unanswered", ""},
        {MODULE_TO_HOST, 400, kOk, "< CaptureImage reply: code 0x00 (ok)", "", "0.400000000"},
        {MODULE_TO_HOST, 800, kNoFinger, "< CaptureImage reply: code 0x03 (refused: no finger)", "",
         "0.700000000"},
        // A reply that nothing asked for.
        {MODULE_TO_HOST, 900, kOk, "< A reply to no command: code 0x00 (ok)",
         "A reply to no command", ""},
        // A VerifyPassword that got no reply within its second, then one that did; a data frame
        // after its reply belongs to no stream.
        {HOST_TO_MODULE, 1000, kVerify, "> VerifyPassword(password 00 00 00 00)",
         "got no reply within its limit of 1 s", ""},
        {HOST_TO_MODULE, 3000, kVerify, "> VerifyPassword(password 00 00 00 00)",
         "VerifyPassword (frame 6) got no reply within its limit of 1 s", ""},
        {MODULE_TO_HOST, 3004, kOk, "< VerifyPassword reply: code 0x00 (ok)", "", "0.004000000"},
        {MODULE_TO_HOST, 3005, kData, "< Data, 3 bytes, outside any stream",
         "A data frame outside any stream", ""},
        // A stream, data after its end frame, and two frames in one record.
        {HOST_TO_MODULE, 4000, kReadImage, "> ReadImage", "", ""},
        {MODULE_TO_HOST, 4010, Join(kOk, kData),
         "< ReadImage reply: code 0x00 (ok); < ReadImage data, 3 bytes at offset 0", "",
         "0.010000000"},
        {MODULE_TO_HOST, 4020, kEnd, "< ReadImage end, 1 bytes at offset 3", "", ""},
        {MODULE_TO_HOST, 4030, kData, "< Data, 3 bytes, outside any stream",
         "A data frame outside any stream", ""},
        // A baud code no rate has.
        {HOST_TO_MODULE, 5000, FrameOf(PacketId::Command, {0x0E, 4, 255}),
         "> SetSystemParameter(parameter 4, value 255)", "", ""},
    };
    std::string capture = Write(rows);
    // One pass, as tshark reads a file: a command that got no reply is said on the frame that
    // shows it (Wireshark's window, which reads the file again, marks the command too).
    std::vector<TsharkRow> shown =
        RunTshark(QUORVEL_DISSECTOR, folder, capture,
                  {"_ws.col.Info", "_ws.expert.message", "quorvel.response_time", "quorvel.baud"});
    ASSERT_EQ(shown.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(shown[i].at("_ws.col.Info"), rows[i].info);
        EXPECT_EQ(shown[i].at("quorvel.response_time"), rows[i].seconds);
        EXPECT_EQ(shown[i].at("quorvel.baud"), "");
        std::string expert = shown[i].at("_ws.expert.message");
        if (i == 5) {
            // Known only once its limit has passed: on one pass, the later frame says it.
            EXPECT_EQ(expert, "");
            continue;
        }
        if (*rows[i].expert == '\0')
            EXPECT_TRUE(expert.empty() || expert == "The module refused the command") << expert;
        else
            EXPECT_NE(expert.find(rows[i].expert), std::string::npos) << expert;
    }
}

TEST_F(DissectorExchange, OtherUser0TrafficIsLeftToItsOwnDissector) {
    // HTTP that its owner maps to USER0 in Wireshark's DLT_USER table, on an interface that
    // Quorvel did not describe; beside it, a frame of the module's line, known by its shape.
    std::string path = folder + "/foreign.pcapng";
    {
        std::ofstream out(path, std::ios::binary);
        auto put = [&](const Bytes& block) {
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size()));
        };
        put(SectionHeaderBlock("another program"));
        put(InterfaceDescriptionBlock({"eth9", "", 0}));
        CaptureRecord record;
        record.direction = HOST_TO_MODULE;
        std::string http = "GET / HTTP/1.1\r\nHost: example\r\n\r\n";
        record.bytes.assign(http.begin(), http.end());
        put(EnhancedPacketBlock(record));
        record.bytes = kCapture;
        put(EnhancedPacketBlock(record));
    }
    std::string text = Tshark(
        "-o 'uat:user_dlts:\"User 0 (DLT=147)\",\"http\",\"0\",\"\",\"0\",\"\"' "
        "-r " +
        path + " -T fields -e _ws.col.Protocol -e http.request.method " + "-e quorvel.direction");
    EXPECT_EQ(text, "HTTP\tGET\t\nQUORVEL\t\thost to module\n");
}

TEST_F(DissectorExchange, InstalledAsAPluginAndNamedOnTheCommandLineItLoadsOnce) {
    std::string capture =
        Write({{HOST_TO_MODULE, 0, kCapture, "", "", ""}, {MODULE_TO_HOST, 400, kOk, "", "", ""}});
    // The README's plugin folder under a home of the test's own, and -X lua_script: besides.
    std::string home = folder + "/home";
    std::string plugins = home + "/.local/lib/wireshark/plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(QUORVEL_DISSECTOR, plugins + "/quorvel.lua");
    std::string command = "HOME=" + home +
                          " tshark -n -X lua_script:" + std::string(QUORVEL_DISSECTOR) + " -r " +
                          capture + " -T fields -e _ws.col.Info 2>" + folder + "/errors";
    std::FILE* output = popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    std::string text;
    char chunk[1024];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, output)) > 0;)
        text.append(chunk, n);
    int status = pclose(output);
    std::string errors;
    std::ifstream(folder + "/errors") >> std::noskipws >> errors;
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors.find("two protocols"), std::string::npos) << errors;
    EXPECT_EQ(text, "> CaptureImage\n< CaptureImage reply: code 0x00 (ok)\n");
}

}  // namespace
