// Bad input gets a clear message, exit code 2 and not one frame on the line; help for every
// action; a port that does not open and a module that does not answer.
#include <map>

#include "cli/action_table.h"
#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/fake_ticks.h"

namespace {

// Each case gives one kind of bad command line. Its message is a fragment searched for in standard
// error, so a case names only the part that must appear. The files are written first so that the
// compare, backup and checkup cases reach the size and kind checks rather than failing on a file
// that is not there.
TEST_F(CliAgainstModule, BadInputIsRefusedBeforeAnythingIsSent) {
    // Zero bytes and one byte test both the count wording and the singular "byte" against the
    // exact 512 a template file must hold.
    WriteFileBytes(File("empty.bin"), {});
    WriteFileBytes(File("one.bin"), {0x51});
    // 513 bytes is one past 512, and the code reports that with the "longer than" wording rather
    // than a count.
    WriteFileBytes(File("long.bin"), sim::Bytes(513, 0x51));
    // A well-formed template is the other argument of the size cases, so only the file under test
    // is wrong.
    WriteFileBytes(File("good.bin"), sim::FingerTemplate(1, 1));
    // A plain file stands where the backup and checkup cases want a folder.
    WriteFileBytes(File("plain-file"), {1});
    // The message is both the expected fragment and the label printed when an expectation fails.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--port", "3", "delete", "--slot", "-1"}, "slot -1 is out of range 0..65535"},
        {{"--port", "3", "enroll", "--slot", "65536"}, "slot 65536 is out of range 0..65535"},
        {{"--port", "3", "verify", "--slot", "five"}, "slot 'five' is not a number"},
        {{"--port", "3", "enroll"}, "enroll needs --slot N, a slot 0..65535"},
        {{"--port", "3", "enroll", "--slot"}, "--slot needs a value"},
        {{"--port", "3", "enroll", "--slot", "1", "--slot", "2"}, "--slot is given more than once"},
        {{"--port", "3", "compare", File("empty.bin"), File("good.bin")},
         "empty.bin holds 0 bytes; a template file holds exactly 512 bytes"},
        {{"--port", "3", "compare", File("one.bin"), File("good.bin")},
         "one.bin holds 1 byte; a template file holds exactly 512 bytes"},
        {{"--port", "3", "compare", File("good.bin"), File("long.bin")},
         "long.bin is longer than 512 bytes"},
        {{"--port", "3", "compare", File("good.bin"), File("missing.bin")},
         "missing.bin: No such file or directory"},
        {{"--port", "3", "compare", File("good.bin"), folder}, "is a folder, not a file"},
        {{"--port", "3", "compare", File("good.bin")}, "compare takes two template files, not 1"},
        {{"--port", "3", "compare", "a", "b", "c"}, "compare takes two template files, not 3"},
        {{"--port", "3", "verify", "--slot", "1", "--threshold", "x"},
         "threshold 'x' is not a score"},
        {{"--port", "3", "frobnicate"}, "unknown action 'frobnicate'; the actions are handshake,"},
        {{"--port", "3"}, "no action given"},
        {{"--port", "3", "--baud", "fast", "handshake"}, "baud rate 'fast' is not a number"},
        {{"--port", "3", "--baud", "0", "handshake"}, "baud rate 0 is out of range"},
        {{"--port", "3", "erase"}, "add --yes"},
        {{"--port", "3", "set-baud", "9600"}, "set-baud takes 57600 or 115200, not '9600'"},
        {{"--port", "3", "set-baud"}, "set-baud needs the new rate"},
        {{"--port", "256", "handshake"}, "port 256 is out of range 1..255"},
        {{"--port", "0", "handshake"}, "port 0 is out of range 1..255"},
        {{"--port", "ttyUSB0", "handshake"}, "neither a number 1..255 nor a device path"},
        {{"handshake"}, "no port: give --port N"},
        {{"--port", "3", "--simulate", "handshake"}, "either --port or --simulate"},
        {{"--port", "3", "--finger", "2", "identify"}, "it needs --simulate"},
        {{"--port", "3", "--password", "12345", "handshake"}, "neither 8 hex digits"},
        {{"--port", "3", "--password", "1234567x", "handshake"}, "is not 8 hex digits"},
        {{"--port", "3", "image"}, "image needs --out FILE.png, --raw FILE or both"},
        {{"--port", "3", "image", "--out", File("no/such/folder/i.png")}, "cannot write"},
        {{"--port", "3", "image", "--out", ""}, "--out is empty; give it a file name"},
        {{"--port", "3", "image", "--out", File("i.png"), "--raw", ""}, "--raw is empty"},
        {{"--port", "3", "capture-template", "--out", folder}, "it is a folder; give a file name"},
        // A trailing separator names a folder: refused before the finger is captured.
        {{"--port", "3", "image", "--out", File("d/i/")},
         "--out " + File("d/i/") + " ends with a separator, so it names a folder"},
        {{"--port", "3", "--pcap", File("d/c/"), "handshake"},
         "--pcap " + File("d/c/") + " ends with a separator"},
        {{"--port", "3", "image", "--raw", folder + "/"}, "ends with a separator"},
        {{"--port", "3", "enroll-template", "--out", ""}, "--out is empty"},
        {{"--port", "3", "enroll-template"}, "enroll-template needs --out FILE"},
        {{"--port", "3", "--bogus", "handshake"}, "'--bogus' is not an option of handshake"},
        {{"--port", "3", "--bogus"}, "'--bogus' is not an option of quorvel-cli"},
        {{"--port", "3", "delete", "--slot", "1", "--out", "x"}, "'--out' is not an option"},
        {{"--port", "3", "list", "--slots", "9-2"},
         "--slots 9-2: the first slot is above the last"},
        {{"--port", "3", "list", "--slots", "0-65536"}, "slot 65536 is out of range 0..65535"},
        {{"--port", "3", "list", "--slots", "a-b"}, "slot 'a' is not a number"},
        {{"--port", "3", "backup"}, "backup needs a folder"},
        {{"--port", "3", "backup", "a", "b"}, "backup takes one folder"},
        {{"--port", "3", "backup", File("plain-file")},
         "plain-file as a backup folder: it is a file"},
        {{"--port", "3", "restore", File("nothing-here")},
         "holds no backup: manifest.json is missing"},
        {{"--port", "3", "checkup", "--slot", "5"}, "checkup needs --report DIR"},
        {{"--port", "3", "checkup", "--report", File("r")}, "checkup needs --slot N"},
        {{"--port", "3", "checkup", "--slot", "5", "--report", File("plain-file")},
         "plain-file as a folder: it is a file"},
    };
    // Every case runs on its own. It must end with exit code 2, its message on standard error and
    // nothing at all on standard output.
    for (const Case& c : cases) {
        CliRun run = RunCliWith(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        // A substring search, so a case can give just the start of a longer message, as the
        // unknown-action case does with its list of actions.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.message;
        // The argument parser's own wording stays inside the program.
        for (const char* parserWords : {"required", "Expected", "following argument", "At Most"})
            EXPECT_EQ(run.err.find(parserWords), std::string::npos) << run.err;
    }
    // This is checked once, after all cases. The module keeps every frame it received across the
    // runs, so one empty list proves no case sent anything.
    EXPECT_TRUE(module->receivedFrames().empty()) << "bad input reached the module";
}

// One run's paths against each other, after links and .. are resolved: a file it writes is never
// one it reads or writes otherwise, nor inside a folder it reads or replaces whole.
TEST_F(CliAgainstModule, PathsOfOneRunThatCollideAreRefusedBeforeAnythingIsSent) {
    // A real backup is made first so that the restore and backup cases find a folder with
    // manifest.json and get as far as the path checks.
    std::string saved = File("saved");
    // Page 3 holds a template so the backup has a slot to save.
    module->storePage(3, EnrolledTemplate(3));
    ASSERT_EQ(Run({"backup", saved}).exitCode, 0);
    WriteFileBytes(File("a.tpl"), EnrolledTemplate(1));
    WriteFileBytes(File("b.tpl"), EnrolledTemplate(2));
    // sub lets sub/../a.tpl resolve to a.tpl. r is the checkup report folder. .saved.quorvel-new
    // stands where the backup of saved is built, which the "folder the backup is built in" case
    // needs.
    for (const char* name : {"sub", "r", ".saved.quorvel-new"})
        std::filesystem::create_directory(File(name));
    // The two links test that a path reached through a symbolic link is compared by what it
    // resolves to, not by how it is spelled.
    std::filesystem::create_symlink(File("a.tpl"), File("link-to-a.tpl"));
    std::filesystem::create_directory_symlink(saved, File("link-to-saved"));
    // The bytes of the files the cases could overwrite are kept, to show afterwards that no
    // refused run changed them.
    std::map<std::string, sim::Bytes> before;
    for (const char* name : {"a.tpl", "b.tpl", "saved/manifest.json"})
        before[name] = ReadFileBytes(File(name));
    // The frames of the backup run above are cleared so that the check after the loop sees only
    // what the cases sent.
    module->clearReceivedFrames();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--pcap", saved + "/manifest.json", "restore", saved, "--force"},
         "--pcap " + saved + "/manifest.json lies inside the backup folder " + saved +
             ", which the run reads whole"},
        {{"--pcap", File("link-to-saved/s.pcapng"), "restore", saved},
         "lies inside the backup folder " + saved},
        {{"--pcap", File("a.tpl"), "compare", File("a.tpl"), File("b.tpl")},
         "--pcap " + File("a.tpl") + " is the template file " + File("a.tpl") +
             ", which the run reads: writing it would replace it"},
        {{"--pcap", File("sub/../a.tpl"), "compare", File("link-to-a.tpl"), File("b.tpl")},
         "is the template file " + File("link-to-a.tpl")},
        {{"--pcap", File("x.bin"), "image", "--out", File("x.bin")},
         "--pcap " + File("x.bin") + " and --out " + File("x.bin") + " name the same file"},
        {{"image", "--out", File("i.png"), "--raw", File("sub/../i.png")}, "name the same file"},
        {{"--pcap", saved + "/s.pcapng", "backup", saved, "--force"},
         "--pcap " + saved + "/s.pcapng lies inside the backup folder " + saved +
             ", which the run replaces whole"},
        {{"--pcap", File(".saved.quorvel-new/s.pcapng"), "backup", saved, "--force"},
         "lies inside the folder the backup is built in"},
        {{"--pcap", saved, "backup", saved, "--force"}, "it is a folder"},
        {{"--pcap", File("r/report.json"), "checkup", "--slot", "30", "--report", File("r")},
         "and the report " + File("r/report.json") + " name the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // --port 3 is put in front here, so the table lists only what differs between cases.
        std::vector<std::string> args = {"--port", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    }
    // Commands() lists the command of each frame the module got. Empty means every colliding run
    // was refused before any frame went out.
    EXPECT_TRUE(Commands().empty()) << "a run whose paths collide reached the module";
    // Each kept file must still hold its bytes, including manifest.json inside the backup folder
    // that the pcap cases aimed at.
    for (const auto& file : before)
        EXPECT_EQ(ReadFileBytes(File(file.first)), file.second) << file.first;
    // A link at a written name is replaced, not followed: the file it led to is not touched.
    CliRun linked = Run({"--pcap", File("link-to-a.tpl"), "compare", File("a.tpl"), File("b.tpl")});
    // The link at the pcap name is replaced rather than followed, so it does not collide with
    // a.tpl and the run is not refused as bad input. Its exit code is not checked beyond that.
    EXPECT_NE(linked.exitCode, 2) << linked.err;
    EXPECT_EQ(ReadFileBytes(File("a.tpl")), before["a.tpl"]);
    // The capture was written in place of the link, so that name is now a plain file.
    EXPECT_FALSE(std::filesystem::is_symlink(File("link-to-a.tpl")));
}

// With no finger offered, capture-template fails with exit code 5 after its output path was
// accepted. The three bytes already in the file must survive whatever check of that path ran
// before the capture.
TEST_F(CliAgainstModule, AFileThatExistsIsNotChangedByTheCheckBeforeARunThatFails) {
    WriteFileBytes(File("kept.bin"), {1, 2, 3});
    module->setFingerPolicy("none");
    EXPECT_EQ(Run({"capture-template", "--out", File("kept.bin")}).exitCode, 5);
    EXPECT_EQ(ReadFileBytes(File("kept.bin")), (sim::Bytes{1, 2, 3}));
}

// Every row of the action table must have its own help, so an action added to the table without
// help fails here.
TEST_F(CliAgainstModule, EveryActionHasItsHelp) {
    for (const CliAction& row : CliActions()) {
        std::string action = row.name;
        // No --port is given, because help for an action needs none and exits 0.
        CliRun run = RunCliWith({action, "--help"});
        EXPECT_EQ(run.exitCode, 0) << action;
        // The usage line of each action is the program name followed by the action's name from the
        // table.
        EXPECT_NE(run.out.find(std::string("Usage: quorvel-cli ") + action), std::string::npos)
            << run.out;
    }
    CliRun top = RunCliWith({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    // The list of actions follows the "Actions:" heading, starting with handshake on the next
    // line, indented by two spaces.
    EXPECT_NE(top.out.find("Actions:\n  handshake"), std::string::npos) << top.out;
    // Neither help run sent a frame.
    EXPECT_TRUE(module->receivedFrames().empty());
    // Every exit code with the word the JSON result gives it, in the help and in the README's
    // table.
    sim::Bytes readme = ReadFileBytes(QUORVEL_README);
    std::string table(readme.begin(), readme.end());
    // For each code, the help must hold "code word" and the README a table row "| code | word |"
    // at the start of a line, so all three agree on the word ExitOutcomeName gives.
    for (int code : CLI_EXIT_CODES) {
        std::string word = ExitOutcomeName(code);
        EXPECT_NE(top.out.find(std::to_string(code) + " " + word), std::string::npos) << top.out;
        EXPECT_NE(table.find("\n| " + std::to_string(code) + " | " + word + " |"),
                  std::string::npos)
            << "README: exit code " << code;
    }
}

// This test runs without the module fixture. Port 4 is mapped to a device path that does not
// exist, so opening it fails.
TEST(CliPort, APortThatDoesNotOpenIsAPortFailureThatNamesTheDevice) {
    ASSERT_EQ(SetModulePortDevice(4, "/dev/quorvel-no-such-adapter"), 1);
    CliRun byNumber = RunCliWith({"--port", "4", "handshake"});
    // Exit code 4 is the port failure, and the message names the device behind the port number.
    EXPECT_EQ(byNumber.exitCode, 4);
    EXPECT_NE(byNumber.err.find("/dev/quorvel-no-such-adapter: no such device"), std::string::npos)
        << byNumber.err;
    // The same device given as a path instead of a number gives the same code, and the JSON
    // outcome names it.
    CliRun byPath = RunCliWith({"--json", "--port", "/dev/quorvel-no-such-adapter", "handshake"});
    EXPECT_EQ(byPath.exitCode, 4);
    EXPECT_NE(byPath.out.find("\"outcome\":\"port failure\""), std::string::npos) << byPath.out;
}

TEST_F(CliAgainstModule, ASilentModuleIsNoReplyAfterTheFirstCandidateIsAskedTwice) {
    // The module takes in every frame and answers none.
    module->setSilent(true);
    // The 1-second password limits pass on a clock that runs fifty times faster.
    fake_ticks::Accelerated fast(50);
    CliRun run = Run({"delete", "--slot", "1"});
    // Exit code 3 is the no-reply failure. The message names the port and says how long the
    // receive waited.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("no valid reply from the module on port 3"), std::string::npos)
        << run.err;
    // "twice" matches the two 0x13 frames checked below: the first candidate is sent, and sent
    // again after its 1-second limit passes.
    EXPECT_NE(run.err.find("no reply within 1 s, twice"), std::string::npos) << run.err;
    // A module that has answered nothing is not tried with the other candidates.
    EXPECT_EQ(Commands(), (std::vector<int>{0x13, 0x13})) << "delete sent without a login";
}

}  // namespace

namespace {

// Each case gives what is typed and whether standard input counts as a terminal. At a terminal, y
// or yes erases with exit 0, while n or an empty input erases nothing and ends with 8. Off a
// terminal the typed answer is not used: the run is refused with 2, and only --yes erases.
TEST_F(CliAgainstModule, EraseAsksAtATerminalAndNeedsYesElsewhere) {
    struct {
        std::string typed;
        bool terminal;
        std::vector<std::string> args;
        int exitCode;
        bool erased;
    } cases[] = {
        {"y\n", true, {"erase"}, 0, true},   {"yes\n", true, {"erase"}, 0, true},
        {"n\n", true, {"erase"}, 8, false},  {"", true, {"erase"}, 8, false},
        {"y\n", false, {"erase"}, 2, false}, {"", false, {"erase", "--yes"}, 0, true},
    };
    for (const auto& c : cases) {
        // Page 7 is filled again for each case, so whether it is still stored afterwards shows
        // whether this case erased.
        module->storePage(7, EnrolledTemplate(1));
        // The frames of the earlier case are cleared, so Commands() below sees only this run.
        module->clearReceivedFrames();
        std::istringstream typed(c.typed);
        // The istringstream lives only for this iteration, so the confirmation input is set back
        // to none right after the run, before the stream is destroyed.
        UseConfirmationInput(&typed, c.terminal);
        std::vector<std::string> args = {"--port", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        UseConfirmationInput(nullptr, false);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.typed << run.err;
        EXPECT_EQ(module->pageStored(7), !c.erased) << c.typed;
        if (!c.erased) {
            // When nothing is erased, no frame was sent at all, not even the password check. The
            // answer comes before the port is used.
            EXPECT_TRUE(Commands().empty()) << "sent before the answer";
        }
        // The "[y/N]" prompt appears only at a terminal and only without --yes, which is when args
        // holds just "erase".
        EXPECT_EQ(run.err.find("[y/N]") != std::string::npos, c.terminal && c.args.size() == 1)
            << run.err;
    }
}

}  // namespace
