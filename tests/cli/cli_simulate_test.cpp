// --simulate: the program serves the simulated module on a pseudo-terminal of its own and talks
// to it through the real serial path; no port is set up by the test.
#include "sim/fingers/finger_image.h"
#include "tests/cli/cli_fixture.h"

namespace {

TEST(CliSimulate, EnrollVerifyIdentifyAndImageRunWithoutHardware) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* printed;
    } cases[] = {
        {{"--simulate", "enroll", "--slot", "5"}, 0, "enrolled at slot 5"},
        // Fingers 1 to 9 are enrolled at slots 1 to 9 when the simulated module starts.
        {{"--simulate", "--finger", "4", "verify", "--slot", "4"}, 0, ": match"},
        {{"--simulate", "verify", "--slot", "4"}, 6, ": no match"},
        {{"--simulate", "--finger", "3", "identify"}, 0, "identified: slot 3"},
        {{"--simulate", "--finger", "12", "identify"}, 6, "no match"},
        // 19 captures without a finger: taken at once here.
        {{"--simulate", "--capture-time", "0", "--finger", "0", "identify"}, 5, "no finger came"},
    };
    for (const Case& c : cases) {
        CliRun run = RunCliWith(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.printed << "\n" << run.err;
        EXPECT_NE((run.out + run.err).find(c.printed), std::string::npos) << run.out << run.err;
    }
}

TEST(CliSimulate, EachCaptureTakesTheModulesTimeUnlessToldOtherwise) {
    // A capture attempt takes 0.4 s, as on the module: an identify, which captures once or more,
    // cannot end sooner.
    CliRun timed = RunCliWith({"--simulate", "--json", "identify"});
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    size_t at = timed.out.find("\"duration_ms\":");
    ASSERT_NE(at, std::string::npos) << timed.out;
    EXPECT_GE(std::stol(timed.out.substr(at + 14)), 400) << timed.out;

    struct Case {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"--port", "3", "--capture-time", "0", "handshake"}, "it needs --simulate"},
        {{"--simulate", "--capture-time", "61", "handshake"}, "is not a number of seconds 0..60"},
        {{"--simulate", "--capture-time", "0.0005", "handshake"}, "is not a number of seconds"},
        {{"--simulate", "--capture-time", "-1", "handshake"}, "is not a number of seconds"},
    };
    for (const Case& c : refused) {
        CliRun run = RunCliWith(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(RunCliWith({"--simulate", "--capture-time", "0.05", "identify"}).exitCode, 0);
}

TEST(CliSimulate, TheImageIsTheSimulatedFingersImage) {
    char pattern[] = "/tmp/quorvel-cli-simulate-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string raw = std::string(pattern) + "/finger.raw";
    CliRun run = RunCliWith({"--simulate", "--finger", "2", "image", "--raw", raw});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(raw), sim::PackedFingerImage(2));
    std::filesystem::remove_all(pattern);
}

}  // namespace
