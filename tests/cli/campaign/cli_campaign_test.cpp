// The campaign action end to end: unattended against the simulated module (--simulate), as a
// newcomer runs it, and against a module on a port for what it leaves in the library.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "cli/campaign/campaign_store.h"
#include "sim/capture_replay.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/extcap/shell_run.h"
#include "tests/support/scratch_folder.h"

namespace {

using json = nlohmann::json;

// A folder of its own for each test, removed at the end.
class CliCampaign : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
    }
    std::string In(const std::string& name) const { return folder + "/" + name; }

    CliRun Simulate(const std::string& dir, std::vector<std::string> args) {
        // Captures at once: the figures do not depend on the sensor's time, and a sweep of
        // hundreds of captures would otherwise take minutes.
        std::vector<std::string> all = {"--simulate", "--capture-time", "0",
                                        "--quiet",    "campaign",       In(dir)};
        all.insert(all.end(), args.begin(), args.end());
        return RunCliWith(all);
    }

    json Figures(const std::string& dir) {
        return json::parse(ReadFileText(In(dir) + "/campaign.json"), nullptr, false);
    }

    ScratchFolder scratch{"campaign-test"};
    std::string folder;
};

// What a campaign found, without the times and the port at which it ran.
std::string FiguresWithoutTimes(json figures) {
    figures["settings"].erase("started");
    figures["settings"].erase("slots_restored");
    figures["settings"].erase("module");
    // The simulated module's pseudo-terminal differs from run to run.
    figures["checklist"].erase("module and its parameters");
    return figures.dump();
}

// Where two texts part, for a message.
std::string WhereTheyPart(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    size_t from = at > 80 ? at - 80 : 0;
    return "at " + std::to_string(at) + ": ..." + a.substr(from, 160) + " | ..." +
           b.substr(from, 160);
}

TEST_F(CliCampaign, AFixedSeedGivesTheSameFiguresTwiceAndEveryOutputFile) {
    for (const char* dir : {"first", "second"}) {
        CliRun run = Simulate(dir, {"--fingers", "5", "--attempts", "3", "--seed", "7"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "FNMR")) << run.out;
    }
    for (const char* name : {"genuine.txt", "impostor.txt", "scores-4col.txt", "scores.csv"})
        EXPECT_TRUE(ReadFileText(In("first/") + name) == ReadFileText(In("second/") + name))
            << name << " differs";
    EXPECT_TRUE(FiguresWithoutTimes(Figures("first")) == FiguresWithoutTimes(Figures("second")))
        << "campaign.json differs "
        << WhereTheyPart(FiguresWithoutTimes(Figures("first")),
                         FiguresWithoutTimes(Figures("second")));

    json figures = Figures("first");
    EXPECT_EQ(figures["complete"], true);
    EXPECT_EQ(figures["atThreshold"]["fnmr"]["trials"], 15);
    EXPECT_EQ(figures["atThreshold"]["fmr"]["trials"], 15 * 4);
    // pyeer's files: one score a line; bob's: four columns.
    std::istringstream genuine(ReadFileText(In("first/genuine.txt")));
    int lines = 0;
    for (std::string line; std::getline(genuine, line); ++lines)
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
    EXPECT_EQ(lines, 15);
    std::istringstream columns(ReadFileText(In("first/scores-4col.txt")));
    std::string claimed, real, label, score;
    ASSERT_TRUE(columns >> claimed >> real >> label >> score);
    EXPECT_EQ(claimed, real) << "the first line is a genuine attempt";
    std::string html = ReadFileText(In("first/report.html"));
    for (const char* part : {"id=\"det\"", "id=\"histograms\"", "id=\"rates\"", "id=\"checklist\"",
                             "not recorded", "id=\"fingers\""})
        EXPECT_TRUE(Has(html, part)) << part;
    EXPECT_FALSE(Has(html, "<script")) << "the report must open offline, without script";

    // Another seed gives other captures.
    ASSERT_EQ(Simulate("third", {"--fingers", "5", "--attempts", "3", "--seed", "8"}).exitCode, 0);
    EXPECT_NE(ReadFileText(In("first/genuine.txt")), ReadFileText(In("third/genuine.txt")));
}

// The store holds every finger's template and every attempt's features: like the figures and the
// report, it is for its owner only, in a folder that others can read and under umask 022.
TEST_F(CliCampaign, EveryFileOfACampaignIsForItsOwnerOnlyWhateverTheUmask) {
    ASSERT_EQ(mkdir(In("shared").c_str(), 0755), 0);
    mode_t umaskBefore = umask(022);
    CliRun run = Simulate("shared", {"--fingers", "2", "--attempts", "1"});
    umask(umaskBefore);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(In("shared"))) {
        struct stat info {};
        ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << entry.path() << " is open to others";
        files += S_ISREG(info.st_mode);
    }
    EXPECT_TRUE(std::filesystem::exists(In("shared/campaign.db")));
    EXPECT_GE(files, 6);
}

TEST_F(CliCampaign, ASweepOfConditionsOrdersTheFalseNonMatchRateAsAPersonWould) {
    std::map<std::string, double> fnmr;
    for (const char* condition : {"normal", "dry", "wet", "partial"}) {
        CliRun run = Simulate(condition, {"--fingers", "10", "--attempts", "4", "--condition",
                                          condition, "--seed", "3"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        fnmr[condition] = Figures(condition)["atThreshold"]["fnmr"]["rate"].get<double>();
    }
    for (const char* worse : {"dry", "wet", "partial"})
        EXPECT_LT(fnmr["normal"], fnmr[worse]) << worse;
}

TEST_F(CliCampaign, ThirtyFingersAtTheDefaultLevelGiveNoFalseMatchWithItsRuleOfThreeBound) {
    CliRun run = Simulate("thirty", {"--fingers", "30", "--attempts", "2", "--level", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    json fmr = Figures("thirty")["atThreshold"]["fmr"];
    EXPECT_EQ(fmr["errors"], 0);
    EXPECT_EQ(fmr["trials"], 30 * 2 * 29);
    EXPECT_DOUBLE_EQ(fmr["ruleOfThree"].get<double>(), 3.0 / 1740);
    EXPECT_TRUE(Has(run.out, "FMR 0 of 1740 (below 0.17 %, rule of 3)")) << run.out;
}

// The module does not tell its thresholds: each level's is learned by running recorded comparisons
// again, and the bracket learned holds the simulated module's threshold for that level.
TEST_F(CliCampaign, EachSecurityLevelsThresholdIsLearnedFromTheModuleAndItsRatesFollow) {
    CliRun run = Simulate("levels", {"--fingers", "8", "--attempts", "3", "--condition", "wet"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "FNMR / FMR at security level 1: ")) << run.out;
    json levels = Figures("levels")["levels"];
    ASSERT_EQ(levels.size(), 5u) << levels.dump();
    double lastFnmr = -1, lastFmr = 2;
    for (int level = 1; level <= 5; ++level) {
        const json& l = levels[level - 1];
        int threshold = sim::MatchThresholdOf(level);
        EXPECT_EQ(l["level"], level);
        EXPECT_LE(l["thresholdAtLeast"].get<int>(), threshold) << l.dump();
        if (!l["thresholdAtMost"].is_null()) {
            EXPECT_GE(l["thresholdAtMost"].get<int>(), threshold) << l.dump();
        }
        EXPECT_EQ(l["ranges"], false);
        // A stricter level refuses more genuine attempts and accepts fewer impostors.
        double fnmr = l["fnmr"]["rate"].get<double>(), fmr = l["fmr"]["rate"].get<double>();
        EXPECT_GE(fnmr, lastFnmr) << level;
        EXPECT_LE(fmr, lastFmr) << level;
        lastFnmr = fnmr;
        lastFmr = fmr;
    }
    EXPECT_LT(levels[0]["fnmr"]["rate"].get<double>(), levels[4]["fnmr"]["rate"].get<double>())
        << "wet fingers at levels 1 and 5 alike";
    EXPECT_TRUE(Has(ReadFileText(In("levels/report.html")), "<table id=\"levels\">"));
}

// Killed with SIGKILL at points drawn at random, then resumed: the figures are those of a
// campaign that ran through.
TEST_F(CliCampaign, ACampaignKilledAtRandomPointsResumesToTheSameFigures) {
    std::vector<std::string> settings = {"--fingers", "6", "--attempts", "4", "--seed", "11"};
    ASSERT_EQ(Simulate("through", settings).exitCode, 0);
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> delayMs(0, 1000);
    int stoppedHalfWay = 0;
    for (int round = 0; round < 3; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::vector<std::string> args = {QUORVEL_CLI_PROGRAM, "--simulate", "--quiet",
                                             "campaign",          In("killed"), "--resume"};
            args.insert(args.end(), settings.begin(), settings.end());
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Once the campaign has its store, at a point drawn at random.
        for (int waited = 0; waited < 600 && !std::filesystem::exists(In("killed/campaign.db"));
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        CampaignStore store;
        std::string error;
        ASSERT_TRUE(store.open(In("killed/campaign.db"), false, &error)) << error;
        stoppedHalfWay += store.setting("slots_restored").empty();
    }
    EXPECT_GE(stoppedHalfWay, 1) << "every kill came after the campaign's end";
    std::vector<std::string> resume = settings;
    resume.push_back("--resume");
    CliRun resumed = Simulate("killed", resume);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    for (const char* name : {"genuine.txt", "impostor.txt", "scores.csv"})
        EXPECT_TRUE(ReadFileText(In("through/") + name) == ReadFileText(In("killed/") + name))
            << name << " differs";
    EXPECT_TRUE(FiguresWithoutTimes(Figures("through")) == FiguresWithoutTimes(Figures("killed")))
        << "campaign.json differs "
        << WhereTheyPart(FiguresWithoutTimes(Figures("through")),
                         FiguresWithoutTimes(Figures("killed")));
    // The store the kills cut into, as SQLite itself reads it: whole, and every attempt and
    // comparison in it once, as in the campaign that ran through.
    auto Store = [&](const std::string& dir) {
        return RunShell("sqlite3 " + In(dir + "/campaign.db") +
                            " 'PRAGMA integrity_check' 'SELECT count(*) FROM attempt' "
                            "'SELECT count(*) FROM comparison'",
                        30)
            .out;
    };
    std::string killed = Store("killed");
    EXPECT_EQ(killed.rfind("ok\n24\n", 0), 0u) << killed;
    EXPECT_EQ(killed, Store("through"));
}

TEST_F(CliCampaign, AFolderThatHoldsACampaignIsRefusedWithoutResume) {
    ASSERT_EQ(Simulate("once", {"--fingers", "2", "--attempts", "1"}).exitCode, 0);
    CliRun again = Simulate("once", {"--fingers", "2", "--attempts", "1"});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(Has(again.err + again.out, "--resume continues it")) << again.err << again.out;
}

// Nothing is written through a link: a folder given as a link is refused, and a link planted
// where the report goes is replaced by the report, its target untouched.
TEST_F(CliCampaign, NothingIsWrittenThroughALink) {
    std::filesystem::create_directory(In("elsewhere"));
    std::filesystem::create_directory_symlink(In("elsewhere"), In("linked"));
    CliRun linked = Simulate("linked", {"--fingers", "2", "--attempts", "1"});
    EXPECT_EQ(linked.exitCode, 2);
    EXPECT_TRUE(
        Has(linked.err + linked.out, "linked is a symbolic link; give the campaign's folder"))
        << linked.err << linked.out;
    EXPECT_TRUE(std::filesystem::is_empty(In("elsewhere")));

    std::filesystem::create_directory(In("planted"));
    std::ofstream(In("precious.txt")) << "precious";
    std::filesystem::create_symlink(In("precious.txt"), In("planted/report.html"));
    ASSERT_EQ(Simulate("planted", {"--fingers", "2", "--attempts", "1"}).exitCode, 0);
    EXPECT_EQ(ReadFileText(In("precious.txt")), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(In("planted/report.html")));
    EXPECT_TRUE(Has(ReadFileText(In("planted/report.html")), "<html"));
}

TEST_F(CliCampaign, ThePlanNeedsNoModuleAndSaysTheTrialsFingersAndLineTime) {
    CliRun plan = RunCliWith({"campaign", "--plan", "0.0001", "--attempts", "10"});
    ASSERT_EQ(plan.exitCode, 0) << plan.out << plan.err;
    // The reasoning goes to the error stream, the plan's one result line to the output.
    EXPECT_TRUE(Has(plan.err, "needs 30000 trials")) << plan.err;
    EXPECT_TRUE(Has(plan.err, "FMR: 56 fingers x 10 attempts give 30800 impostor comparisons"))
        << plan.err;
    EXPECT_TRUE(Has(plan.out, "at 57600 baud")) << plan.out;
    EXPECT_EQ(RunCliWith({"campaign", "--plan", "2"}).exitCode, 2);

    CliRun json = RunCliWith({"--json", "--baud", "115200", "campaign", "--plan", "0.001"});
    ASSERT_EQ(json.exitCode, 0) << json.out << json.err;
    nlohmann::json result = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << "not JSON alone: " << json.out;
    EXPECT_TRUE(Has(result.value("message", ""), "at 115200 baud")) << json.out;
}

// Runs a command with a time limit, its output into a file; the exit status, or -1 when it had to
// be ended (by its own id).
int RunWithLimit(std::vector<std::string> args, const std::string& outputPath, int limitMs) {
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (!freopen(outputPath.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    for (int waited = 0; waited < limitMs; waited += 50) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// The report opened in a real browser, headless Chromium: its DOM as the browser built it, and a
// screenshot kept in build/native/artifacts/campaign/report.png.
TEST_F(CliCampaign, TheReportOpensOfflineInHeadlessChromium) {
    CliRun run = Simulate("shown", {"--fingers", "8", "--attempts", "3", "--condition", "wet"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string page = "file://" + In("shown/report.html");
    std::vector<std::string> browser = {"chromium",
                                        "--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--user-data-dir=" + In("profile"),
                                        "--window-size=1000,2400"};
    std::vector<std::string> dump = browser;
    dump.push_back("--dump-dom");
    dump.push_back(page);
    ASSERT_EQ(RunWithLimit(dump, In("dom.html"), 120000), 0) << "chromium did not load the page";
    std::string dom = ReadFileText(In("dom.html"));
    for (const char* part : {"<svg id=\"det\"", "<polyline", "<svg id=\"histograms\"",
                             "<table id=\"rates\"", "<ul id=\"checklist\""})
        EXPECT_TRUE(Has(dom, part)) << part << " is not in the page chromium built";

    std::error_code refused;
    std::filesystem::create_directories(QUORVEL_ARTIFACTS, refused);
    std::string shot = std::string(QUORVEL_ARTIFACTS) + "/report.png";
    std::filesystem::remove(shot, refused);
    // Run again as another user, the test finds the first run's folder and shot, which it may not
    // replace: its own shot then stays in the test's folder.
    if (refused || access(QUORVEL_ARTIFACTS, W_OK) != 0)
        shot = In("report.png");
    std::vector<std::string> screenshot = browser;
    screenshot.push_back("--screenshot=" + shot);
    screenshot.push_back(page);
    ASSERT_EQ(RunWithLimit(screenshot, In("shot.txt"), 120000), 0);
    sim::Bytes png = ReadFileBytes(shot);
    ASSERT_GT(png.size(), 20000u) << "a blank screenshot: " << shot;
    EXPECT_EQ(sim::Bytes(png.begin() + 1, png.begin() + 4), (sim::Bytes{'P', 'N', 'G'}));
}

class CampaignOnAPort : public CliAgainstModule {};

// On a port the campaign asks an operator for each finger; the module's auto finger answers every
// request. Slots 5, 6 and 8 held templates and 7 none: afterwards they hold exactly that again,
// and the module is at the security level it had.
TEST_F(CampaignOnAPort, TheScratchSlotsHoldAfterwardsExactlyWhatTheyHeldBefore) {
    std::map<int, sim::Bytes> before;
    for (int slot : {5, 6, 8}) {
        module->storePage(static_cast<size_t>(slot), EnrolledTemplate(static_cast<uint32_t>(slot)));
        before[slot] = module->libraryPage(static_cast<size_t>(slot));
    }
    module->storePage(7, {});
    // The campaign runs at level 5 and learns every level's threshold: afterwards the module is
    // at its own level again.
    ASSERT_EQ(module->securityLevel(), 3);
    CliRun run = Run({"--quiet", "campaign", File("port"), "--fingers", "4", "--attempts", "1",
                      "--slots", "5-8", "--level", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(module->securityLevel(), 3) << "the module's level was not put back";
    for (int slot : {5, 6, 8})
        EXPECT_EQ(module->libraryPage(static_cast<size_t>(slot)), before[slot]) << slot;
    EXPECT_TRUE(module->libraryPage(7).empty()) << "slot 7 was empty before";
    EXPECT_EQ(json::parse(ReadFileText(File("port/campaign.json")))["complete"], true);
}

// Ctrl-C at a point drawn at random: the campaign stops at a frame boundary, puts back what the
// scratch slots held, and ends with 130; --resume then finishes it.
TEST_F(CampaignOnAPort, CtrlCPutsTheScratchSlotsBackAndResumeFinishesTheCampaign) {
    std::map<int, sim::Bytes> before;
    for (int slot = 5; slot <= 10; ++slot) {
        if (slot != 7)
            module->storePage(static_cast<size_t>(slot),
                              EnrolledTemplate(static_cast<uint32_t>(slot)));
        before[slot] = module->libraryPage(static_cast<size_t>(slot));
    }
    std::vector<std::string> settings = {"--fingers", "6", "--attempts", "4", "--slots", "5-10"};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::string> args = {QUORVEL_CLI_PROGRAM, "--port",   module->devicePath(),
                                         "--quiet",           "campaign", File("stopped")};
        args.insert(args.end(), settings.begin(), settings.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int waited = 0; waited < 600 && !std::filesystem::exists(File("stopped/campaign.db"));
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::mt19937 random(1213);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 400)(random)));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 130) << "the campaign was not stopped half-way";
    for (int slot = 5; slot <= 10; ++slot)
        EXPECT_EQ(module->libraryPage(static_cast<size_t>(slot)), before[slot]) << slot;

    std::vector<std::string> resume = {"--port",        "3",       "--quiet", "campaign",
                                       File("stopped"), "--resume"};
    CliRun resumed = RunCliWith(resume);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    for (int slot = 5; slot <= 10; ++slot)
        EXPECT_EQ(module->libraryPage(static_cast<size_t>(slot)), before[slot]) << slot;
    json figures = json::parse(ReadFileText(File("stopped/campaign.json")));
    EXPECT_EQ(figures["complete"], true);
    EXPECT_EQ(figures["atThreshold"]["fnmr"]["trials"], 24);
}

}  // namespace

// The module's codes have no meaning of their own: the code it answers twice running for one
// comparison is its "no match", and another code is a refusal, never a score. A refusal that
// passes on asking again costs nothing; one that stays stops the run with its reason, and
// --resume finishes it.
TEST_F(CampaignOnAPort, ARefusedMatchIsNeverTakenForAScore) {
    std::vector<std::string> args = {"--quiet",    "campaign", File("passing"), "--fingers", "3",
                                     "--attempts", "2",        "--slots",       "5-7"};
    auto RunWith = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = {"--port", module->devicePath()};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), extra.begin(), extra.end());
        return RunCliWith(all);
    };
    // Once refused, then answered: the figures of a run never refused. The same for the search
    // that learns each security level's threshold.
    module->armFault(sim::Fault{sim::FaultKind::Code, 0x03, 1, 0x01});
    module->armFault(sim::Fault{sim::FaultKind::Code, 0x04, 1, 0x01});
    CliRun passing = RunWith({});
    ASSERT_EQ(passing.exitCode, 0) << passing.out << passing.err;
    std::string figures = ReadFileText(File("passing/scores.csv"));
    EXPECT_EQ(figures.find(",0\n"), std::string::npos) << "a refusal became a score of 0:\n"
                                                       << figures;
    json levels = json::parse(ReadFileText(File("passing/campaign.json")))["levels"];
    ASSERT_EQ(levels.size(), 5u);
    for (const json& l : levels)
        EXPECT_LE(l["thresholdAtLeast"].get<int>(), sim::MatchThresholdOf(l["level"].get<int>()))
            << l;

    // 0x08 twice for the first comparison is this module's "no match"; 0x01 twice after it is a
    // refusal.
    args[2] = File("stopped");
    module->armFault(sim::Fault{sim::FaultKind::Code, 0x03, 2, 0x08});
    module->armFault(sim::Fault{sim::FaultKind::Code, 0x03, 2, 0x01});
    CliRun stopped = RunWith({});
    EXPECT_NE(stopped.exitCode, 0);
    EXPECT_TRUE(Has(stopped.err + stopped.out,
                    "(this module answers 0x08 for features that do not match: this was a "
                    "refusal, and no score)"))
        << stopped.err << stopped.out;
    CliRun resumed = RunWith({"--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(Has(resumed.err + resumed.out, "FNMR 1 of 6")) << resumed.err << resumed.out;
}

namespace {

// A module that hides its scores below its threshold (80 at level 3, the campaign's): every
// level's bracket still holds its threshold, the rates of level 3 and the stricter levels are
// exact, and the lower levels, whose thresholds may lie among the hidden scores, say so and give
// ranges. The sensor presents fingers 1, 2, 3 at the
// odd capture attempts in the campaign's order (two placings each to enrol, then rounds of
// attempts), and nothing at the even ones, which end each wait for a lift.
TEST_F(CampaignOnAPort, WhereTheModuleHidesItsLowScoresTheLevelsBelowItsThresholdAreRanges) {
    std::vector<sim::FingerRange> script;
    uint32_t at = 1;
    for (uint32_t finger = 1; finger <= 3; ++finger, at += 4)
        script.insert(script.end(), {{finger, at, at}, {finger, at + 2, at + 2}});
    for (uint32_t k = 0; k < 12; ++k, at += 2)
        script.push_back({k % 3 + 1, at, at});
    module->setFingerScript(script);
    module->hideLowScores(true);
    CliRun run = Run({"--quiet", "campaign", File("hidden"), "--fingers", "3", "--attempts", "4",
                      "--slots", "5-7"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    json figures = json::parse(ReadFileText(File("hidden/campaign.json")));
    ASSERT_EQ(figures["censored"], true) << figures["censoredBelow"];
    ASSERT_EQ(figures["levels"].size(), 5u);
    for (const json& l : figures["levels"]) {
        int level = l["level"].get<int>();
        int threshold = sim::MatchThresholdOf(level);
        EXPECT_LE(l["thresholdAtLeast"].get<int>(), threshold) << l;
        if (!l["thresholdAtMost"].is_null()) {
            EXPECT_GE(l["thresholdAtMost"].get<int>(), threshold) << l;
        }
        bool below = level < 3;
        EXPECT_EQ(l["ranges"].get<bool>(), below) << l;
        EXPECT_EQ(l["note"].get<std::string>().find("no bound under that") != std::string::npos,
                  below)
            << l;
        EXPECT_EQ(l["fmr"].contains("hidden"), below) << l;
    }
}

// A campaign recorded with --pcap against the simulated module, run again against the replay of
// that capture: the campaign's frames follow from the module's answers alone, so the replay
// serves every one of them and the figures come out the same.
TEST_F(CampaignOnAPort, ACampaignRecordedWithPcapRunsAgainAgainstItsReplayToTheSameFigures) {
    std::vector<std::string> settings = {"--quiet",    "campaign", "",        "--fingers", "3",
                                         "--attempts", "2",        "--slots", "5-7"};
    auto Campaign = [&](const std::string& dir, const std::string& pcap) {
        std::vector<std::string> args = {"--port", "3"};
        if (!pcap.empty())
            args.insert(args.end(), {"--pcap", pcap});
        args.insert(args.end(), settings.begin(), settings.end());
        args[args.size() - settings.size() + 2] = File(dir);
        return RunCliWith(args);
    };
    CliRun recorded = Campaign("recorded", File("campaign.pcapng"));
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out << recorded.err;

    auto replay = std::make_shared<sim::CaptureReplay>();
    std::string error;
    ASSERT_TRUE(replay->load(File("campaign.pcapng"), &error)) << error;
    sim::ServerOptions options;
    options.matchHostRate = true;
    options.replay = replay;
    options.replayFollowsRate = true;
    options.baud = replay->expectedRate();
    module = std::make_unique<sim::ModuleServer>(options);
    ASSERT_TRUE(module->ok()) << module->error();
    ASSERT_EQ(SetModulePortDevice(PORT, module->devicePath().c_str()), 1);
    CliRun again = Campaign("replayed", "");
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(module->replayDivergence(), "");
    EXPECT_TRUE(replay->complete()) << replay->shortfall();

    json first = json::parse(ReadFileText(File("recorded/campaign.json")));
    json second = json::parse(ReadFileText(File("replayed/campaign.json")));
    EXPECT_EQ(first["levels"].size(), 5u);
    EXPECT_TRUE(FiguresWithoutTimes(first) == FiguresWithoutTimes(second))
        << "campaign.json differs "
        << WhereTheyPart(FiguresWithoutTimes(first), FiguresWithoutTimes(second));
    EXPECT_EQ(ReadFileText(File("recorded/scores.csv")), ReadFileText(File("replayed/scores.csv")));
}

}  // namespace
