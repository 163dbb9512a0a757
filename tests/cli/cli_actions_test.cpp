// Every action of quorvel-cli against the simulated module: the exit code, what it printed, and
// what the module holds afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "commands/bulk_transfers.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/fake_ticks.h"
#include "tests/support/left_line_settings.h"

namespace {

// The all-zero password that the clear-password case expects the module to hold afterwards.
const sim::Password kZeroPassword = {0, 0, 0, 0};

// Each row sets up the module, runs the console with --port 3 in front of its arguments, then
// checks several things: exit code 0, that the expected text is on standard output, that standard
// error carries no "quorvel-cli:" diagnostic, and what the module holds afterwards.
TEST_F(CliAgainstModule, EveryActionSucceedsAndLeavesTheModuleAsItShould) {
    // before runs after the auto finger has been reset to 1, so a row can change it. printed only
    // has to appear somewhere in the output. after checks the module once the run is over.
    struct Case {
        const char* name;
        std::function<void()> before;
        std::vector<std::string> args;
        const char* printed;
        std::function<void()> after;
    };
    // Both templates are built once and captured by reference, so the compare row writes and later
    // checks the same bytes.
    sim::Bytes first = sim::FingerTemplate(6, 1);
    sim::Bytes second = sim::FingerTemplate(6, 2);
    // The module is not recreated between rows, so pages stored by earlier rows stay. The delete
    // and erase rows therefore store their own pages before running.
    Case cases[] = {
        {"handshake", [] {}, {"handshake"}, "logged in with the all-zero password", [] {}},
        {"enroll",
         [] {},
         {"enroll", "--slot", "5"},
         "enrolled at slot 5",
         [&] { EXPECT_EQ(module->libraryPage(5), module->featureBuffer(1)); }},
        {"verify",
         [&] { module->storePage(8, EnrolledTemplate(1)); },
         {"verify", "--slot", "8"},
         "match",
         [&] { EXPECT_EQ(module->featureBuffer(2), EnrolledTemplate(1)) << "slot 8 not loaded"; }},
        {"identify",
         [&] {
             // Slot 7 holds finger 2's template and the module now presents finger 2, so the
             // search lands on slot 7. The loop sets finger 1 again before the next row.
             module->storePage(7, EnrolledTemplate(2));
             module->setAutoFinger(2);
         },
         {"identify"},
         "identified: slot 7",
         [] {}},
        {"delete",
         [&] { module->storePage(5, EnrolledTemplate(1)); },
         {"delete", "--slot", "5"},
         "deleted slot 5",
         [&] { EXPECT_FALSE(module->pageStored(5)); }},
        {"erase",
         [&] {
             // Two far-apart pages are stored so the check afterwards shows the erase reached
             // both.
             module->storePage(0, EnrolledTemplate(1));
             module->storePage(999, EnrolledTemplate(2));
         },
         {"erase", "--yes"},
         "erased",
         [&] {
             EXPECT_FALSE(module->pageStored(0));
             EXPECT_FALSE(module->pageStored(999));
         }},
        {"clear-password",
         [&] {
             // The module starts with a non-zero password, so the check afterwards proves the
             // action rewrote it. The console still logs in through its candidate passwords.
             module->setPassword({'q', 'm', 't', 'z'});
         },
         {"clear-password"},
         "all zero",
         [&] { EXPECT_EQ(module->password(), kZeroPassword); }},
        {"set-baud",
         [] {},
         {"set-baud", "115200"},
         "115200",
         [&] { EXPECT_EQ(module->baudCode(), 12); }},
        {"enroll-template",
         [] {},
         {"enroll-template", "--out", File("enrolled.bin")},
         "512-byte",
         [&] {
             // The file the action wrote must hold exactly the bytes left in feature buffer 1. The
             // size check ties the printed "512-byte" to the real length.
             EXPECT_EQ(ReadFileBytes(File("enrolled.bin")), module->featureBuffer(1));
             EXPECT_EQ(module->featureBuffer(1).size(), 512u);
         }},
        {"capture-template",
         [] {},
         {"capture-template", "--out", File("captured.bin")},
         "512-byte",
         [&] {
             // As for enroll-template, but reached through the capture-template action.
             EXPECT_EQ(ReadFileBytes(File("captured.bin")), module->featureBuffer(1));
             EXPECT_EQ(module->featureBuffer(1).size(), 512u);
         }},
        {"compare",
         [&] {
             // Two different templates of finger 6. The check afterwards shows the first file went
             // to buffer 1 and the second to buffer 2, in argument order.
             WriteFileBytes(File("a.bin"), first);
             WriteFileBytes(File("b.bin"), second);
         },
         {"compare", File("a.bin"), File("b.bin")},
         ": match",
         [&] {
             EXPECT_EQ(module->featureBuffer(1), first);
             EXPECT_EQ(module->featureBuffer(2), second);
         }},
    };
    for (Case& c : cases) {
        // Tags any failure in this iteration with the row's name.
        SCOPED_TRACE(c.name);
        // Reset before before() so the finger that identify presents does not carry into later
        // rows.
        module->setAutoFinger(1);
        c.before();
        // The lambda is called at once to build the full argument list, with --port 3 first.
        CliRun run = RunCliWith([&] {
            std::vector<std::string> all = {"--port", "3"};
            all.insert(all.end(), c.args.begin(), c.args.end());
            return all;
        }());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
        // The result alone on standard output, the prompts on standard error.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        // A diagnostic carries this prefix on standard error. A successful run must print none.
        EXPECT_EQ(run.err.find("quorvel-cli:"), std::string::npos) << run.err;
        c.after();
    }
}

// Port 255 is pointed at the same pseudo-terminal. The loop then reaches it once by that number
// and once by its device path.
TEST_F(CliAgainstModule, APortAboveSixteenOrGivenAsADevicePathWorksToo) {
    // USB adapters often take numbers above 16: the console opens every number the system names.
    ASSERT_EQ(SetModulePortDevice(255, module->devicePath().c_str()), 1);
    for (const std::string& port : {std::string("255"), module->devicePath()}) {
        // Cleared per pass so Commands() shows only this run: one password check, then the delete.
        module->clearReceivedFrames();
        CliRun run = RunCliWith({"--port", port, "delete", "--slot", "4"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Commands(), (std::vector<int>{0x13, 0x0C})) << port;
    }
}

// A terminal program left the device with XON/XOFF and hardware flow control on: the image, whose
// bytes include XON (11) and XOFF (13) many times, still arrives byte for byte.
TEST_F(CliAgainstModule, AnImageCrossesAPortLeftWithFlowControlByteForByte) {
    // The device is opened directly, without becoming the controlling terminal, so its line
    // settings can be changed before the console opens it.
    int device = open(module->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    ASSERT_TRUE(left_line_settings::LeaveOn(device));
    // Closed before the run, so the console finds the port as the other program left it.
    close(device);
    CliRun run = Run({"image", "--raw", File("f.raw")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    sim::Bytes sent = module->lastImage();
    // The whole packed image has to have arrived before the counts and the byte comparison mean
    // anything.
    ASSERT_EQ(sent.size(), static_cast<size_t>(PACKED_IMAGE_SIZE));
    // More than ten of each flow-control byte. A link that acted on them or dropped them would
    // alter or shorten the image.
    EXPECT_GT(std::count(sent.begin(), sent.end(), 0x11), 10);
    EXPECT_GT(std::count(sent.begin(), sent.end(), 0x13), 10);
    // The file that --raw wrote must equal, byte for byte, what the module sent.
    EXPECT_TRUE(ReadFileBytes(File("f.raw")) == sent) << "the image changed on its way";
}

// Each row sets the module's password and runs handshake, with or without --password. It then
// checks the exit code, the message on either stream, and how many 0x13 password checks were sent.
TEST_F(CliAgainstModule, TheLoginTriesTheThreeCandidatesInOrderOrOnlyTheGivenPassword) {
    struct Case {
        sim::Password modulePassword;
        std::vector<std::string> passwordArgs;
        int exitCode;
        // Without --password the console tries the all-zero password, then candidate 1, then
        // candidate 2, and stops at the first accepted. With --password it tries only that one.
        // "1234abcd" yields bytes 0x12 0x34 0xAB 0xCD, while "abcd" yields its four characters.
        size_t attempts;
        const char* printed;
    } cases[] = {
        {{0, 0, 0, 0}, {}, 0, 1, "the all-zero password"},
        {{'q', 'm', 't', 'z'}, {}, 0, 2, "password candidate 1"},
        {{'r', 'd', 'u', 'k'}, {}, 0, 3, "password candidate 2"},
        {{'a', 'b', 'c', 'd'}, {}, 1, 3, "refused all three candidate passwords"},
        {{0x12, 0x34, 0xAB, 0xCD}, {"--password", "1234abcd"}, 0, 1, "the given password"},
        {{'a', 'b', 'c', 'd'}, {"--password", "abcd"}, 0, 1, "the given password"},
        {{'a', 'b', 'c', 'd'}, {"--password", "qmtz"}, 1, 1, "refused the given password"},
    };
    for (const Case& c : cases) {
        module->setPassword(c.modulePassword);
        module->clearReceivedFrames();
        std::vector<std::string> args = {"--port", "3"};
        args.insert(args.end(), c.passwordArgs.begin(), c.passwordArgs.end());
        args.push_back("handshake");
        CliRun run = RunCliWith(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.printed;
        // Both streams are searched because a successful login and a refusal print their messages
        // on different ones.
        EXPECT_NE((run.out + run.err).find(c.printed), std::string::npos) << run.out << run.err;
        // Only password checks appear, even when all are refused, so a failed login sends no
        // action command.
        EXPECT_EQ(Commands(), std::vector<int>(c.attempts, 0x13)) << c.printed;
    }
}

// Exit codes by table: 1 for a refusal, 3 for a reply that is wrong or missing, 5 for finger
// failures, 6 for no match. The stream that carries the message is checked too.
TEST_F(CliAgainstModule, ExitCodesTellRefusalsNoReplyPortAndFingerFailuresApart) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"a refused direct command",
         [&] {
             // The module answers the 0x0C command with confirmation code 0x0A, and the console
             // names that command DeleteTemplates.
             module->armFault({sim::FaultKind::Code, 0x0C, 1, 0x0A});
         },
         {"delete", "--slot", "5"},
         1,
         "refused DeleteTemplates with confirmation code 0x0A"},
        {"a slot beyond the module's library",
         [] {},
         {"enroll", "--slot", "2000"},
         1,
         "refused StoreTemplate with confirmation code 0x09"},
        {"verify of an empty slot",
         [] {},
         {"verify", "--slot", "9"},
         1,
         "refused LoadTemplate with confirmation code 0x0A"},
        {"a refused step of a flow",
         [&] {
             // A refusal partway through enroll-template: the message names the refused step,
             // MergeFeatures, not the action.
             module->armFault({sim::FaultKind::Code, 0x05, 1, 0x07});
         },
         {"enroll-template", "--out", File("t.bin")},
         1,
         "refused MergeFeatures with confirmation code 0x07"},
        {"a refused image transfer",
         [&] {
             // The image transfer refuses its 0x0A command with code 0x04, and the console reports
             // ReadImage.
             module->armFault({sim::FaultKind::Code, 0x0A, 1, 0x04});
         },
         {"image", "--out", File("i.png")},
         1,
         "refused ReadImage with confirmation code 0x04"},
        {"a reply that is not an acknowledgement",
         [&] {
             // The reply to the erase command comes back with the wrong packet kind. That is a
             // link failure, exit 3, not a refusal.
             module->armFault({sim::FaultKind::WrongPacketId, 0x0D, 1, 8});
         },
         {"erase", "--yes"},
         3,
         "not an acknowledgement"},
        {"no finger ever comes",
         [&] { module->setFingerPolicy("none"); },
         {"enroll", "--slot", "1"},
         5,
         "no finger came within 19 captures"},
        {"no finger for the image",
         [&] { module->setFingerPolicy("none"); },
         {"image", "--out", File("i.png")},
         5,
         "no finger came within 19 captures"},
        {"the finger stays on",
         [&] { module->placeFinger(2); },
         {"enroll", "--slot", "1"},
         5,
         "the finger was not lifted"},
        {"verify of another finger",
         [&] { module->storePage(4, EnrolledTemplate(2)); },
         {"verify", "--slot", "4"},
         6,
         "no match"},
        {"identify in an empty library",
         [] {},
         {"identify"},
         6,
         "no match: the module answered SearchTemplates with confirmation code 0x08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and the presented finger are reset for every row, so earlier settings do not
        // leak.
        module->clearFaults();
        module->setAutoFinger(1);
        // The library is emptied by a separate run first, for example of slot 4 from an earlier
        // row. This happens after clearFaults and before before(), so a fault armed for erase
        // cannot trip this setup run.
        ASSERT_EQ(RunCliWith({"--port", "3", "erase", "--yes"}).exitCode, 0);
        c.before();
        std::vector<std::string> args = {"--port", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliWith(args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // The module's answer (a refusal, no match) is a result, on standard output; a failure
        // to get one is a diagnostic, on standard error.
        bool result = c.exitCode == 1 || c.exitCode == 6;
        EXPECT_NE((result ? run.out : run.err).find(c.message), std::string::npos)
            << run.out << run.err;
        // The message must also be absent from the other stream, so it is not printed to both.
        EXPECT_EQ((result ? run.err : run.out).find(c.message), std::string::npos);
    }
}

TEST_F(CliAgainstModule, AFailedFlowLeavesNoOutputFile) {
    // With no finger ever present, the flow fails at capture. It must leave no file behind, not
    // even an empty or partial one.
    module->setFingerPolicy("none");
    EXPECT_EQ(Run({"capture-template", "--out", File("t.bin")}).exitCode, 5);
    EXPECT_FALSE(std::filesystem::exists(File("t.bin")));
}

// forceScore fixes the score the module reports, and each row runs both verify and compare with
// the same optional --threshold. A score matches when it is at least the threshold (default 80):
// 80 against 80 matches, 79 against 80 does not, 79 against 79 matches, 95 against 96 does not.
TEST_F(CliAgainstModule, VerifyAndCompareMatchAtTheThresholdAndNotBelow) {
    module->storePage(3, EnrolledTemplate(1));
    WriteFileBytes(File("a.bin"), sim::FingerTemplate(1, 1));
    WriteFileBytes(File("b.bin"), sim::FingerTemplate(2, 1));
    struct {
        int score;
        std::vector<std::string> threshold;
        int exitCode;
        const char* verdict;
    } cases[] = {
        {80, {}, 0, "score 80: match (threshold 80)"},
        {79, {}, 6, "score 79: no match (threshold 80)"},
        {79, {"--threshold", "79"}, 0, "score 79: match (threshold 79)"},
        {95, {"--threshold", "96"}, 6, "score 95: no match (threshold 96)"},
    };
    for (const auto& c : cases) {
        module->forceScore(c.score);
        // The lists are rebuilt each row so one row's --threshold is not appended on top of
        // another's.
        std::vector<std::string> verifyArgs = {"--port", "3", "verify", "--slot", "3"};
        std::vector<std::string> compareArgs = {"--port", "3", "compare", File("a.bin"),
                                                File("b.bin")};
        // Pointers let the threshold be appended to each list in place.
        for (auto* args : {&verifyArgs, &compareArgs}) {
            args->insert(args->end(), c.threshold.begin(), c.threshold.end());
            CliRun run = RunCliWith(*args);
            // (*args)[2] is the action name, which identifies which run failed.
            EXPECT_EQ(run.exitCode, c.exitCode) << (*args)[2] << " " << c.score;
            EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out << run.err;
        }
    }
}

// compare loads each file whole into its own buffer. The frames are the password check, one 0x09
// frame per file, then 0x03.
TEST_F(CliAgainstModule, CompareWritesBothWholeTemplatesAndNamesItsFilesInJson) {
    WriteFileBytes(File("a.tpl"), sim::FingerTemplate(3, 1));
    WriteFileBytes(File("b.tpl"), sim::FingerTemplate(3, 2));
    CliRun run = Run({"--json", "compare", File("a.tpl"), File("b.tpl")});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(module->featureBuffer(1), sim::FingerTemplate(3, 1));
    EXPECT_EQ(module->featureBuffer(2), sim::FingerTemplate(3, 2));
    EXPECT_EQ(Commands(), (std::vector<int>{0x13, 0x09, 0x09, 0x03}));
    // In JSON the two paths appear in argument order, in a "files" array.
    EXPECT_NE(run.out.find("\"files\":[\"" + File("a.tpl") + "\",\"" + File("b.tpl") + "\"]"),
              std::string::npos)
        << run.out;
}

}  // namespace

namespace {

TEST_F(CliAgainstModule, BaudAutoTriesTheRatesInTurnAndSaysWhichAnswered) {
    CliRun found = Run({"--baud", "auto", "--json", "list", "--slots", "1"});
    EXPECT_EQ(found.exitCode, 0) << found.out;
    EXPECT_NE(found.err.find("the module answers at 57600 baud"), std::string::npos) << found.err;
    EXPECT_NE(found.out.find("\"rate\":57600"), std::string::npos) << found.out;
    // One check at the rate that answered, then the login and the action: the system parameters
    // and loads alone (the page past the end they tell, the slot, and a neighbour that confirms
    // the empty answer).
    std::vector<int> commands = Commands();
    // At least four frames, so the slices below stay in range.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 3),
              (std::vector<int>{0x13, 0x13, 0x0F}));
    // Every frame after the first three is 0x07, so the listing sends no other command.
    EXPECT_EQ(std::count(commands.begin() + 3, commands.end(), 0x07),
              static_cast<long>(commands.size() - 3));

    // A module that does not answer at 57,600 is looked for at 115,200 next (a pseudo-terminal
    // carries any rate, so a check left unanswered stands for a module at another rate).
    fake_ticks::Accelerated fast(20);
    module->clearReceivedFrames();
    // The first password check goes unanswered, so 57600 fails. The check at 115200 and the login
    // that follows make three 0x13 frames.
    module->armFault({sim::FaultKind::NoReply, 0x13, 1, -1});
    CliRun second = Run({"--baud", "auto", "--json", "handshake"});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_NE(second.err.find("the module answers at 115200 baud"), std::string::npos)
        << second.err;
    EXPECT_NE(second.out.find("\"rate\":115200"), std::string::npos) << second.out;
    EXPECT_EQ(Commands(), (std::vector<int>{0x13, 0x13, 0x13}));

    // A silent module answers no rate. The console tries the five standard rates once each, sends
    // five checks, and exits with 3.
    module->setSilent(true);
    module->clearReceivedFrames();
    // The 1-second password limits pass in 50 ms each on the faster clock. A pseudo-terminal
    // takes only the standard rates: the others are passed over and named.
    CliRun silent = Run({"--baud", "auto", "handshake"});
    EXPECT_EQ(silent.exitCode, 3);
    EXPECT_NE(silent.err.find("at any rate (57600, 115200, 9600, 19200, 38400); the port does "
                              "not take 28800, 48000, 67200, 76800, 86400, 96000, 105600"),
              std::string::npos)
        << silent.err;
    EXPECT_EQ(Commands(), std::vector<int>(5, 0x13));
}

// A module with matchHostRate hears frames only at its own rate. It therefore receives just the
// check at that rate and the login, whatever order the console tries the rates in.
TEST(CliBaudAuto, FindsAModuleThatHearsOnlyItsOwnRate) {
    struct {
        int moduleRate;
        std::vector<int> tried;  // the password checks the module heard: only at its rate
    } cases[] = {{57600, {0x13, 0x13}}, {115200, {0x13, 0x13}}, {19200, {0x13, 0x13}}};
    for (const auto& c : cases) {
        sim::ServerOptions options;
        options.baud = c.moduleRate;
        options.matchHostRate = true;
        // Each row has its own server, reached through port 5 rather than the fixture's port 3.
        sim::ModuleServer module(options);
        ASSERT_TRUE(module.ok()) << module.error();
        ASSERT_EQ(SetModulePortDevice(5, module.devicePath().c_str()), 1);
        // Each rate that is not the module's costs a 1-second limit: 50 ms on a faster clock.
        fake_ticks::Accelerated fast(20);
        CliRun run = RunCliWith({"--port", "5", "--baud", "auto", "--json", "handshake"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.err.find("answers at " + std::to_string(c.moduleRate) + " baud"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("\"rate\":" + std::to_string(c.moduleRate)), std::string::npos);
        EXPECT_EQ(module.receivedCommands(), c.tried) << c.moduleRate;
    }
}

// A fixed --baud that differs from the module's rate gets no answer. The run exits with 3 and
// points the user to --baud auto.
TEST(CliBaudAuto, IsSuggestedWhenTheModuleDoesNotAnswerAtTheRateGiven) {
    sim::ServerOptions options;
    options.baud = 115200;
    options.matchHostRate = true;
    sim::ModuleServer module(options);
    ASSERT_TRUE(module.ok()) << module.error();
    ASSERT_EQ(SetModulePortDevice(5, module.devicePath().c_str()), 1);
    fake_ticks::Accelerated fast(20);
    CliRun run = RunCliWith({"--port", "5", "--baud", "57600", "handshake"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("that --baud is the module's rate (--baud auto finds it)"),
              std::string::npos)
        << run.err;
}

}  // namespace
