// The station and its records as a user runs them: the quorvel-cli program itself, a simulated
// station from the command line, its records read back, and the station killed mid-run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/records/record_store.h"
#include "tests/cli/extcap/shell_run.h"
#include "tests/support/scratch_folder.h"

// The test's own environment, copied into each child's by Start with its TMPDIR entry replaced.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets its own scratch folder. Start and Run launch the real program binary with that
// folder as its working area, and Text reads back the files the child wrote there.
class StationProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp stops the test if the scratch folder could not be made, so folder is set before
        // any body uses it.
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
    }

    // Starts the program in the test's folder, its output and errors to files there; its pid.
    pid_t Start(std::vector<std::string> args) {
        // The program path becomes argv[0], which posix_spawn also takes as the file to execute
        // without a PATH search, so it must be a usable path.
        args.insert(args.begin(), QUORVEL_CLI_PROGRAM);
        std::vector<char*> argv;
        // argv points into the strings of the by-value args, so those buffers stay alive through
        // the spawn call.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // Standard input is /dev/null, so the child reads end-of-file rather than the test's own
        // input, and neither output stream is a terminal.
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        // Both files are truncated on each start, so Text sees only the most recent run's output
        // and errors.
        posix_spawn_file_actions_addopen(&files, 1, (folder + "/out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, (folder + "/err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The station's scratch files and fixture go to the test's folder too.
        std::vector<std::string> environment = {"TMPDIR=" + folder};
        // TMPDIR goes first and any inherited TMPDIR is skipped, so the child sees exactly one:
        // the test's folder.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0)
                environment.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn reports failure through its return value rather than errno; any non-zero
        // result makes Start return -1.
        int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        return spawned == 0 ? pid : -1;
    }
    // Runs the program to its end (at most two minutes): its exit code.
    int Run(const std::vector<std::string>& args) {
        pid_t pid = Start(args);
        int status = 0;
        // Run polls with WNOHANG every 20 ms rather than blocking, so a child that hangs can still
        // be killed at the deadline.
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The timed-out child is killed and then reaped so it leaves no zombie. A result of -1
        // then stands apart from every real exit code.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    std::string Text(const std::string& name) {
        // A file that cannot be opened inserts nothing, so Text returns an empty string for it.
        std::ifstream in(folder + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    ScratchFolder scratch{"program"};
    std::string folder;
};

// Five simulated units are run. SIM-0005 fails and is retested to a pass, which makes six records:
// four first-time passes, one fail and one retest pass.
TEST_F(StationProgram, ASimulatedStationFromTheCommandLineAndItsRecordsReadBack) {
    std::string db = folder + "/line.db";
    ASSERT_EQ(Run({"--simulate", "station", "--units", "5", "--records", db, "--station", "demo"}),
              0)
        << Text("err.txt");
    // Not a terminal: plain lines on the error stream, the counts as the result.
    EXPECT_NE(Text("err.txt").find("slot-5: unit SIM-0005 FAIL at image.coverage"),
              std::string::npos)
        << Text("err.txt");
    // The result line counts records, not units: 4 first-time passes plus 1 retest pass give 5
    // PASS, and with 1 FAIL that makes 6.
    EXPECT_NE(Text("out.txt").find("station demo: 5 PASS, 1 FAIL, 0 ERROR; records in " + db),
              std::string::npos)
        << Text("out.txt");

    ASSERT_EQ(Run({"--json", "records", "--db", db}), 0) << Text("err.txt");
    // Exceptions are off here, so output that is not JSON gives a discarded value, and the next
    // assertion fails and shows the text instead of throwing.
    nlohmann::json result = nlohmann::json::parse(Text("out.txt"), nullptr, false);
    ASSERT_TRUE(result.is_object()) << Text("out.txt");
    EXPECT_EQ(result["data"]["records"], 6);
    EXPECT_EQ(result["data"]["first_pass"]["passed"], 4);
    EXPECT_EQ(result["data"]["first_pass"]["units"], 5);
    EXPECT_EQ(result["data"]["retest"]["passed"], 1);
    EXPECT_EQ(result["data"]["failed_checks"][0]["check"], "image.coverage");

    ASSERT_EQ(Run({"records", "export", "--db", db, "--format", "junit", "--out",
                   folder + "/records.xml"}),
              0)
        << Text("err.txt");
    // The JUnit suite is named after the station, with one test per record (6) and the single
    // fail.
    EXPECT_NE(Text("records.xml").find("<testsuite name=\"demo\" tests=\"6\" failures=\"1\""),
              std::string::npos);
    ASSERT_EQ(Run({"records", "summary", "--db", db, "--out", folder + "/summary.html"}), 0)
        << Text("err.txt");
    EXPECT_NE(Text("summary.html").find("id=\"plot-steps\""), std::string::npos);
    // A mistake is said in the program's words, before anything is read.
    EXPECT_EQ(Run({"records", "export", "--db", db, "--format", "xlsx", "--out", "x"}), 2);
    EXPECT_NE(Text("err.txt").find("--format xlsx is not an export"), std::string::npos)
        << Text("err.txt");
}

TEST_F(StationProgram, AStationKilledMidRunKeepsEveryUnitItHadSaidWasDone) {
    std::string db = folder + "/line.db";
    // Sixty units are far more than the test waits for, so the kill lands while units are still
    // being checked.
    pid_t pid = Start({"--simulate", "station", "--units", "60", "--records", db});
    ASSERT_GT(pid, 0);
    // The regex matches lines such as "slot-5: unit SIM-0005 FAIL"; group 1 is the unit's label
    // and group 2 its outcome.
    std::regex said(R"(: unit (\S+) (PASS|FAIL|ERROR))");
    auto deadline = Clock::now() + std::chrono::seconds(90);
    size_t finished = 0;
    std::string text;
    // The loop re-reads the growing error file until four units are reported or 90 s pass.
    while (Clock::now() < deadline && finished < 4) {
        text = Text("err.txt");
        finished = std::distance(std::sregex_iterator(text.begin(), text.end(), said),
                                 std::sregex_iterator());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGKILL gives the program no chance to finish writing, so anything it already reported as
    // done must already be stored.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_GE(finished, 4u) << text;
    // The file is read again after the child is reaped, so lines written between the last poll and
    // the kill are checked too.
    text = Text("err.txt");
    // The file the kill cut into, as SQLite's own shell reads it: whole.
    EXPECT_EQ(RunShell("sqlite3 " + db + " 'PRAGMA integrity_check'", 30).out, "ok\n");
    RecordStore store;
    std::vector<UnitRecord> records;
    std::string error;
    ASSERT_TRUE(store.openToRead(db, &error)) << error;
    ASSERT_TRUE(store.readAll(&records, &error)) << error;
    // The key is the label plus the outcome, so a unit's FAIL and its retest PASS are separate
    // entries.
    std::multiset<std::string> stored;
    for (const UnitRecord& record : records)
        stored.insert(record.label + " " + UnitOutcomeName(record.outcome));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), said);
         it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(stored.count((*it)[1].str() + " " + (*it)[2].str()))
            << "the record of " << (*it)[1] << " was lost";
}

}  // namespace
