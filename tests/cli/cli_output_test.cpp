// What quorvel-cli shows: the prompts as the flow runs, the JSON result, the frame trace, the
// progress bar, and the image files.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <functional>
#include <map>
#include <regex>

#include "sim/fingers/finger_image.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/flat_json.h"
#include "tests/support/fake_ticks.h"

namespace {

// Splits the text with getline, so a final newline adds no empty line: "a\nb\n" gives {"a", "b"}
// and an empty text gives no lines. That lets a test compare a whole output line by line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The simulator's packed image as the PNG shows it: each 4-bit level L spread to L x 17, so that
// level 15 is white (255).
std::vector<unsigned char> SpreadImage(uint32_t finger) {
    // Each packed byte holds two pixels, the high nibble first. Byte 0x3F becomes 3 x 17 = 51 and
    // 15 x 17 = 255.
    sim::Bytes packed = sim::PackedFingerImage(finger);
    // The output is twice the packed size: for a 256 x 288 image, 36864 packed bytes become 73728
    // pixels.
    std::vector<unsigned char> pixels(packed.size() * 2);
    for (size_t i = 0; i < packed.size(); ++i) {
        pixels[2 * i] = static_cast<unsigned char>((packed[i] >> 4) * 17);
        pixels[2 * i + 1] = static_cast<unsigned char>((packed[i] & 0x0F) * 17);
    }
    return pixels;
}

// Checks that path is a PNG of 256 x 288 with 8-bit greyscale pixels equal to expected.
void ExpectGreyscalePng(const std::string& path, const std::vector<unsigned char>& expected) {
    sim::Bytes file = ReadFileBytes(path);
    // 33 bytes covers the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type, its 13
    // bytes of data and its 4-byte CRC. The checks below index into all of these.
    ASSERT_GT(file.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_TRUE(std::equal(signature, signature + 8, file.begin()));
    // IHDR: width and height big-endian at 16 and 20, bit depth 8 and colour type 0 (grey).
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
    // The width and height are big-endian: 256 is 00 00 01 00, and 288 is 00 00 01 20.
    EXPECT_EQ((file[16] << 24) | (file[17] << 16) | (file[18] << 8) | file[19], 256);
    EXPECT_EQ((file[20] << 24) | (file[21] << 16) | (file[22] << 8) | file[23], 288);
    EXPECT_EQ(file[24], 8) << "bit depth";
    EXPECT_EQ(file[25], 0) << "colour type";
    int width = 0, height = 0, channels = 0;
    // Asking for 0 channels makes stb_image keep the file's own channel count, so channels equal
    // to 1 confirms that it decoded greyscale.
    unsigned char* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()),
                                                  &width, &height, &channels, 0);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(channels, 1);
    // The pixel count must match before std::equal reads expected.size() bytes from the decoded
    // buffer.
    ASSERT_EQ(static_cast<size_t>(width * height), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels)) << "pixels differ";
    stbi_image_free(pixels);
}

// Each action runs twice. The first run is off a terminal: standard error holds only the prompts,
// in flow order, and standard output holds the one result line. The second adds --quiet and runs
// as a terminal, where a progress bar would otherwise be drawn, so an empty standard error shows
// that both the prompts and the bar are off.
TEST_F(CliAgainstModule, PromptsAppearInTheOrderOfTheFlowOnStandardErrorUnlessQuiet) {
    struct {
        std::vector<std::string> args;
        std::vector<std::string> prompts;
        std::string result;
    } cases[] = {
        {{"enroll", "--slot", "2"},
         {"Place finger", "Lift finger", "Place the same finger again"},
         "enrolled at slot 2"},
        {{"identify"}, {"Place finger", "Lift finger"}, "identified: slot 2"},
        {{"image", "--out", File("i.png")},
         {"Place finger", "Lift finger"},
         "image of 256 x 288 saved to " + File("i.png")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Lines(run.err), c.prompts);
        EXPECT_EQ(Lines(run.out), std::vector<std::string>{c.result});
        args.push_back("--quiet");
        CliRun quiet = RunCliWith(args, true);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "") << "prompts or a bar with --quiet";
        EXPECT_EQ(Lines(quiet.out), std::vector<std::string>{c.result});
    }
}

TEST_F(CliAgainstModule, ThePngAndTheRawFileHoldTheModulesImage) {
    // The module places finger 3 by itself, so the PNG and the raw file can be compared with that
    // finger's known image.
    module->setAutoFinger(3);
    CliRun run = Run({"image", "--out", File("finger.png"), "--raw", File("finger.raw")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectGreyscalePng(File("finger.png"), SpreadImage(3));
    // The raw file holds the module's packed bytes unchanged, two pixels to a byte.
    EXPECT_EQ(ReadFileBytes(File("finger.raw")), sim::PackedFingerImage(3));
    // The password command 0x13 goes first, then the two commands of the image flow, and nothing
    // else.
    EXPECT_EQ(Commands(), (std::vector<int>{0x13, 0x01, 0x0A}));
}

TEST_F(CliAgainstModule, JsonIsOneResultObjectOnStandardOutput) {
    // Slot 5 is filled so that verify has a stored template to match. The score must reach the
    // threshold of 80 that the result reports.
    module->storePage(5, EnrolledTemplate(1));
    CliRun match = Run({"--json", "verify", "--slot", "5"});
    std::map<std::string, JsonValue> object;
    ASSERT_TRUE(ParseFlatJson(match.out, &object)) << match.out;
    EXPECT_EQ(object["action"].text, "verify");
    EXPECT_EQ(object["ok"].text, "true");
    EXPECT_EQ(object["exit"].text, "0");
    EXPECT_EQ(object["outcome"].text, "ok");
    EXPECT_EQ(object["slot"].text, "5");
    EXPECT_EQ(object["match"].text, "true");
    EXPECT_EQ(object["score"].kind, JsonValue::Number);
    EXPECT_GE(std::stoi(object["score"].text), 80);
    // password_candidate 0 means the first password tried was accepted.
    EXPECT_EQ(object["password_candidate"].text, "0");
    EXPECT_EQ(object["threshold"].text, "80");
    EXPECT_EQ(object["port"].text, "port 3 (" + module->devicePath() + ")");
    EXPECT_EQ(object["rate"].text, "57600");
    EXPECT_EQ(object["duration_ms"].kind, JsonValue::Number);
    // The prompts go to standard error, so that standard output stays one object.
    EXPECT_NE(match.err.find("Place finger"), std::string::npos);

    // The fault is armed on command 0x0C, which the delete sends, with code 0x0A. The JSON carries
    // that code as decimal 10, and the message names the refused DeleteTemplates.
    module->armFault({sim::FaultKind::Code, 0x0C, 1, 0x0A});
    // --json placed after the action works as well as placed before it.
    CliRun refused = Run({"delete", "--slot", "5", "--json"});
    object.clear();
    ASSERT_TRUE(ParseFlatJson(refused.out, &object)) << refused.out;
    EXPECT_EQ(object["ok"].text, "false");
    EXPECT_EQ(object["exit"].text, "1");
    EXPECT_EQ(object["outcome"].text, "refused");
    EXPECT_EQ(object["confirmation_code"].text, "10");
    EXPECT_NE(object["message"].text.find("DeleteTemplates"), std::string::npos);
    EXPECT_EQ(refused.exitCode, 1);

    // The slot value carries literal double quotes. They must be escaped inside the JSON string
    // and come back unescaped once it is parsed.
    CliRun usage = RunCliWith({"--json", "--port", "3", "delete", "--slot", "\"-1\""});
    object.clear();
    ASSERT_TRUE(ParseFlatJson(usage.out, &object)) << usage.out;
    EXPECT_EQ(object["exit"].text, "2");
    EXPECT_EQ(object["message"].text, "slot '\"-1\"' is not a number; slots are 0..65535");
}

TEST_F(CliAgainstModule, JsonNamesTheActionOrNullAndCarriesAnyFileName) {
    struct {
        std::vector<std::string> args;
        JsonValue::Kind kind;
        const char* action;
    } cases[] = {
        {{"--bogus"}, JsonValue::Null, ""},
        {{"frobnicate"}, JsonValue::Null, ""},
        {{"enroll", "--slot"}, JsonValue::String, "enroll"},
        {{"compare", "a"}, JsonValue::String, "compare"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--json", "--port", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        std::map<std::string, JsonValue> object;
        ASSERT_TRUE(ParseFlatJson(run.out, &object)) << run.out;
        EXPECT_EQ(object["action"].kind, c.kind) << run.out;
        EXPECT_EQ(object["action"].text, c.action);
        EXPECT_EQ(object["exit"].text, "2");
    }
    // A byte that is not UTF-8 comes out as U+FFFD, a control character escaped.
    CliRun odd = Run({"--json", "image", "--raw", File("odd\xff\x01.raw")});
    ASSERT_EQ(odd.exitCode, 0) << odd.out;
    std::map<std::string, JsonValue> object;
    ASSERT_TRUE(ParseFlatJson(odd.out, &object)) << odd.out;
    EXPECT_EQ(object["raw_file"].text, File("odd\xEF\xBF\xBD\x01.raw"));
}

TEST_F(CliAgainstModule, TheTraceShowsEveryFrameBothWaysWithTimestamps) {
    CliRun run = Run({"--trace", "delete", "--slot", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A trace line is a timestamp with three decimals, then > for sent or < for received, then the
    // frame as upper-case hex pairs, then two spaces and a "|" before its description. Every line
    // of standard error must match this.
    std::regex line(R"( *\d+\.\d{3} ([<>]) ((?:[0-9A-F]{2} )*[0-9A-F]{2})  \| .+)");
    std::vector<std::string> sent;
    std::vector<std::string> received;
    for (const std::string& text : Lines(run.err)) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        (parts[1] == ">" ? sent : received).push_back(parts[2]);
    }
    std::vector<std::string> frames;
    for (const auto& frame : module->receivedFrames())
        frames.push_back(sim::HexLine(frame));
    // The sent lines must be exactly the frames the module received, in order.
    EXPECT_EQ(sent, frames);
    // The first frame is the password check with password 00 00 00 00. Its last two bytes are the
    // sum 01 + 00 + 07 + 13 = 0x1B.
    EXPECT_EQ(sent.front(), "EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B");
    ASSERT_EQ(received.size(), 2u);
    // The second reply is the delete's acknowledgement: code 00, and checksum 07 + 03 = 0x0A.
    EXPECT_EQ(received[1], "EF 01 FF FF FF FF 07 00 03 00 00 0A");
    // Without --trace, the same run writes nothing to standard error.
    EXPECT_EQ(Run({"delete", "--slot", "5"}).err, "") << "frames shown without --trace";
}

TEST_F(CliAgainstModule, TheTraceNamesEachFrameAndWhatTheReceivePassedOverOrGaveUpOn) {
    // Page 3 holds a template so that the backup case streams one. It comes as 512 bytes in four
    // 128-byte packets, traced as 128, 256, 384, and an end packet with 512 in all.
    module->storePage(3, EnrolledTemplate(1));
    // Each case arms a fault, or none, and lists fragments the trace must show: the decoded
    // commands, the acknowledgements with how long each reply took, the data packets with their
    // running total, and the "!" lines for dropped bytes, rejected frames and time-outs.
    struct {
        const char* name;
        std::function<void()> before;
        std::vector<std::string> args;
        std::vector<std::string> shown;
    } cases[] = {
        {"commands and acknowledgements",
         [] {},
         {"delete", "--slot", "5"},
         {"> EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B  | VerifyPassword(password 00 00 00 "
          "00)",
          "| ack code 0x00 (ok); VerifyPassword's reply after 0.",
          "| DeleteTemplates(page 5, count 1)",
          "| ack code 0x00 (ok); DeleteTemplates's reply after 0."}},
        {"a template stream with its running total",
         [] {},
         {"backup", File("b"), "--slots", "3"},
         {"| LoadTemplate(buffer 1, page 3)", "| ReadFeatures(buffer 1)",
          "| data 128 bytes, 128 in all", "| data 128 bytes, 384 in all",
          "| end 128 bytes, 512 in all"}},
        {"a refusal and a score",
         [&] {
             // Code 0x0A on the delete is traced as a refusal, with its meaning.
             module->armFault({sim::FaultKind::Code, 0x0C, 1, 0x0A});
         },
         {"delete", "--slot", "5"},
         {"| ack code 0x0A (refused: page empty)"}},
        {"bytes before the header",
         [&] {
             // Three noise bytes come before the reply's header, and the trace reports them as
             // dropped.
             module->armFault({sim::FaultKind::Noise, 0x0C, 1, 3});
         },
         {"delete", "--slot", "5"},
         {"! dropped 3 bytes while hunting for a header: "}},
        {"a frame that fails verification",
         [&] {
             // The reply's checksum is spoiled, so the trace shows the received 00 0B beside the
             // computed 00 0A, followed by the frame's bytes.
             module->armFault({sim::FaultKind::BadChecksum, 0x0C, 1, -1});
         },
         {"delete", "--slot", "5"},
         {"! rejected frame, checksum 00 0B, computed 00 0A: EF 01"}},
        {"a time-out",
         [&] {
             // No reply comes at all, so the receive gives up when the 16000 ms time-out passes.
             module->armFault({sim::FaultKind::NoReply, 0x0C, 1, -1});
         },
         {"delete", "--slot", "5"},
         {"! time-out: no whole frame within 16000 ms"}},
    };
    // The 16-second time-out passes in 0.8 s on a clock twenty times faster.
    fake_ticks::Accelerated fast(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's faults are cleared before this case arms its own.
        module->clearFaults();
        c.before();
        std::vector<std::string> args = {"--port", "3", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        for (const std::string& shown : c.shown)
            EXPECT_NE(run.err.find(shown), std::string::npos) << shown << "\n" << run.err;
        // Waits until the module has handled every frame it got, so the simulator is idle before
        // the next case changes its faults.
        ASSERT_TRUE(module->waitForHandledFrames(module->receivedFrameCount(), 5000));
    }
}

TEST_F(CliAgainstModule, TheProgressBarIsDrawnOnATerminalOnly) {
    // Passing true makes standard error count as a terminal. There the bar is redrawn in place
    // after carriage returns and ends at 100% with a newline.
    CliRun terminal = Run({"image", "--raw", File("a.raw")}, true);
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    EXPECT_NE(terminal.err.find("\rimage ["), std::string::npos);
    EXPECT_NE(terminal.err.find("] 100%\n"), std::string::npos) << terminal.err;
    CliRun pipe = Run({"image", "--raw", File("b.raw")}, false);
    ASSERT_EQ(pipe.exitCode, 0);
    // Into a pipe, no carriage return is written at all, so no bar is drawn.
    EXPECT_EQ(pipe.err.find('\r'), std::string::npos) << pipe.err;
}

}  // namespace
