// Live in Wireshark: the capture on standard output (--pcap -) read by tshark -i - as it grows, and
// quorvel-extcap, which tshark finds in its extcap folder, lists as an interface and captures a
// session from for a set time. tshark runs as an ordinary user: as root it ignores the extcap
// folder named in its environment.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "cli/extcap/extcap_call.h"
#include "cli/ports/serial_ports.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/extcap/shell_run.h"
#include "tests/support/unprivileged.h"

namespace {

// Options are accepted both as separate words and as name=value (--extcap-interface=quorvel-tap,
// --link=/tmp/host). A capture call becomes the cli program's own command line, starting --pcap -
// --quiet; the tap case shows --baud 57600 added when no rate is given and the capture filter
// dropped.
TEST(ExtcapCall, WiresharksCallsAreReadInEitherFormAndTurnedIntoTheAction) {
    struct Case {
        const char* name;
        std::vector<std::string> call;
        ExtcapRequest request;
        std::vector<std::string> cli;  // empty: no capture
    } cases[] = {
        {"the interfaces", {"--extcap-interfaces", "--extcap-version=4.0"}, EXTCAP_INTERFACES, {}},
        {"a dialog", {"--extcap-interface", "quorvel-tap", "--extcap-config"}, EXTCAP_CONFIG, {}},
        {"the tap, with its rate left out",
         {"--capture", "--extcap-interface=quorvel-tap", "--fifo", "/tmp/pipe", "--port", "3",
          "--link=/tmp/host", "--extcap-capture-filter", "x"},
         EXTCAP_CAPTURE,
         {"--pcap", "-", "--quiet", "tap", "--port", "3", "--link", "/tmp/host", "--baud",
          "57600"}},
        {"the listener, with the module's code names",
         {"--extcap-interface", "quorvel-listen", "--capture", "--fifo", "/tmp/pipe", "--host-rx",
          "/dev/ttyUSB0", "--module-rx", "/dev/ttyUSB1", "--baud", "115200", "--codes",
          "/tmp/codes.txt"},
         EXTCAP_CAPTURE,
         {"--pcap", "-", "--quiet", "sniff", "--host-rx", "/dev/ttyUSB0", "--module-rx",
          "/dev/ttyUSB1", "--baud", "115200", "--codes", "/tmp/codes.txt"}},
    };
    for (const Case& c : cases) {
        ExtcapCall call;
        std::string error;
        ASSERT_TRUE(ReadExtcapCall(c.call, &call, &error)) << c.name << ": " << error;
        EXPECT_EQ(call.request, c.request) << c.name;
        // Listing the interfaces and showing a dialog produce no command line, so only capture
        // cases reach ExtcapCaptureArguments.
        if (c.cli.empty())
            continue;
        std::vector<std::string> cli;
        ASSERT_TRUE(ExtcapCaptureArguments(call, &cli, &error)) << c.name << ": " << error;
        EXPECT_EQ(cli, c.cli) << c.name;
        // The fifo is kept in the call, apart from the command line it built.
        EXPECT_EQ(call.fifo, "/tmp/pipe") << c.name;
    }
}

// The first three calls fail while being read; the last reads fine and fails only when turned into
// a command line, where the missing --port is found.
TEST(ExtcapCall, ACallThatCannotBeServedSaysWhy) {
    struct Case {
        std::vector<std::string> call;
        const char* says;
    } cases[] = {
        {{}, "is called by Wireshark"},
        {{"--extcap-config", "--extcap-interface", "eth0"}, "no interface 'eth0'"},
        {{"--capture", "--extcap-interface", "quorvel-tap"}, "needs --fifo"},
    };
    for (const Case& c : cases) {
        ExtcapCall call;
        std::string error;
        EXPECT_FALSE(ReadExtcapCall(c.call, &call, &error));
        EXPECT_TRUE(Has(error, c.says)) << error;
    }
    ExtcapCall tap;
    std::string error;
    ASSERT_TRUE(ReadExtcapCall(
        {"--capture", "--extcap-interface", "quorvel-tap", "--fifo", "f", "--link", "/tmp/host"},
        &tap, &error));
    std::vector<std::string> cli;
    EXPECT_FALSE(ExtcapCaptureArguments(tap, &cli, &error));
    EXPECT_TRUE(Has(error, "quorvel-tap needs --port (Module port)")) << error;
}

// With two ports found, --host-rx defaults to the first and --module-rx to the second. The
// listener offers auto as its default rate; the tap defaults to 57600 and has no auto; with no
// port found, the text says so.
TEST(ExtcapCall, TheDialogOffersThePortsFoundAndTheRates) {
    SerialPortInfo first;
    first.path = "/dev/ttyUSB0";
    SerialPortInfo second;
    second.path = "/dev/ttyUSB1";
    std::string listen = ExtcapConfigText("quorvel-listen", {first, second});
    EXPECT_TRUE(Has(listen, "{call=--host-rx}{display=Port that hears the host}{type=string}"))
        << listen;
    // Each port option starts at a port of its own.
    EXPECT_TRUE(Has(listen, "this computer has /dev/ttyUSB0, /dev/ttyUSB1}{default=/dev/ttyUSB0}"));
    EXPECT_TRUE(Has(listen, "{call=--module-rx}"));
    EXPECT_TRUE(Has(listen, "{default=/dev/ttyUSB1}"));
    EXPECT_TRUE(Has(listen, "value {arg=2}{value=auto}{display=auto}{default=true}"));
    std::string tap = ExtcapConfigText("quorvel-tap", {});
    EXPECT_TRUE(Has(tap, "no serial port was found on this computer"));
    EXPECT_TRUE(Has(tap, "value {arg=2}{value=57600}{display=57600 baud}{default=true}"));
    EXPECT_FALSE(Has(tap, "value=auto"));
    EXPECT_TRUE(Has(tap, "{call=--codes}{display=Confirmation code names}{type=fileselect}"));
}

class LiveCapture : public CliAgainstModule {
  protected:
    void SetUp() override {
        CliAgainstModule::SetUp();
        // tshark as an ordinary user writes its files here, and the tap makes the host's end here.
        chmod(folder.c_str(), 0777);
        // Slot 1 holds a template so that the identify runs below find a finger.
        module->storePage(1, EnrolledTemplate(1));
    }
};

// The cli program's pcap goes down the pipe into tshark reading standard input, while
// 2>result.json catches what it prints on standard error.
TEST_F(LiveCapture, PcapDashStreamsTheSessionToTsharkAsItGoes) {
    // The program in a folder of its own, so that a file named "-" would show.
    std::string command = "cd " + folder + " && " + QUORVEL_CLI_PROGRAM + " --port " +
                          module->devicePath() + " --pcap - --json identify 2>result.json | " +
                          "tshark -i - -X lua_script:" + QUORVEL_DISSECTOR +
                          " -T fields -e quorvel.direction -e quorvel.command -e quorvel.code" +
                          " 2>/dev/null";
    // The status is that of the pipeline's last command, tshark.
    ShellResult run = RunShell(command, 60);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* row : {"host to module\tVerifyPassword", "host to module\tCaptureImage",
                            "module to host\tSearchTemplates"})
        EXPECT_TRUE(Has(run.out, row)) << row << "\nnot in:\n" << run.out;
    // The result went to standard error, and no file took the name "-".
    EXPECT_TRUE(Has(ReadFileText(File("result.json")), "\"ok\":true"));
    // lstat does not follow links, so any entry named "-" in the folder would make it return 0.
    struct stat dash {};
    EXPECT_NE(lstat(File("-").c_str(), &dash), 0);
}

TEST(ReadmeExample, TsharksListOfTheDissectorsFieldsWorksAsWritten) {
    // The example as the README gives it, run where the dissector is.
    std::string readme = ReadFileText(QUORVEL_README);
    size_t start = readme.find("`tshark -G fields");
    ASSERT_NE(start, std::string::npos);
    // end is the closing backquote; the substring skips both quotes. Newlines become spaces so
    // that a command wrapped in the README runs as one line.
    size_t end = readme.find('`', start + 1);
    std::string example = readme.substr(start + 1, end - start - 1);
    for (char& c : example)
        c = c == '\n' ? ' ' : c;
    std::string dissector = QUORVEL_DISSECTOR;
    // The example is run from the dissector's folder, so a file name written in it without a path
    // is found there.
    std::string folder = dissector.substr(0, dissector.rfind('/'));
    ShellResult run = RunShell("cd " + folder + " && " + example + " 2>/dev/null", 60);
    for (const char* field : {"quorvel.command", "quorvel.code", "quorvel.page", "quorvel.baud"})
        EXPECT_TRUE(Has(run.out, field)) << field << " not listed by: " << example;
}

// tshark finds quorvel-extcap only through WIRESHARK_EXTCAP_DIR, runs it as the test user, and
// stops the tap capture after seven seconds.
TEST_F(LiveCapture, TsharkListsTheInterfacesAndCapturesTheTapForASetTime) {
    std::string extcap = File("extcap");
    ASSERT_EQ(mkdir(extcap.c_str(), 0755), 0);
    ASSERT_EQ(symlink(QUORVEL_EXTCAP_PROGRAM, (extcap + "/quorvel-extcap").c_str()), 0);
    // The module's port goes to the test user, the user tshark and the extcap program run as.
    unprivileged::GiveToTestUser(module->devicePath());
    // HOME points into the test folder, which SetUp made writable by any user.
    std::string tshark =
        AsTestUser("HOME=" + folder + " WIRESHARK_EXTCAP_DIR=" + extcap) + "tshark";

    ShellResult listed = RunShell(tshark + " -D 2>&1", 30);
    EXPECT_TRUE(Has(listed.out,
                    "quorvel-tap (Quorvel tap: between a host program and the "
                    "fingerprint module)"))
        << listed.out;
    EXPECT_TRUE(Has(listed.out, "quorvel-listen (Quorvel listener:")) << listed.out;

    // Seven seconds of the tap, during which a host program logs in and identifies.
    std::string host = File("host");
    std::string capture = File("tap.pcapng");
    // The -o options set the tap's dialog fields: the module port and where the host's end is
    // made; -a duration:7 ends the capture on its own.
    pid_t capturing =
        StartShell(tshark + " -i quorvel-tap -o extcap.quorvel_tap.port:" + module->devicePath() +
                       " -o extcap.quorvel_tap.link:" + host + " -a duration:7 -w " + capture,
                   File("tshark.out"));
    ASSERT_GT(capturing, 0);
    struct stat link {};
    // Waits up to 500 × 10 ms = 5 s for the tap to make the host's end before the host program
    // uses it.
    for (int wait = 0; wait < 500 && lstat(host.c_str(), &link) != 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(lstat(host.c_str(), &link), 0) << ReadFileText(File("tshark.out"));
    // The identify goes through the host's end, so every frame crosses the tap.
    CliRun identify = RunCliWith({"--port", host, "identify"});
    EXPECT_EQ(identify.exitCode, 0) << identify.err;
    // Thirty seconds leaves room for the seven of capture; -1 here means tshark never stopped and
    // was killed.
    EXPECT_EQ(WaitForShell(capturing, 30), 0) << ReadFileText(File("tshark.out"));
    std::string said = ReadFileText(File("tshark.out"));
    // A capture that ended as asked says nothing through the extcap pipe.
    EXPECT_FALSE(Has(said, "Error by extcap pipe")) << said;

    // The saved file is read back with the dissector: both directions of each command show the tap
    // carried the frames both ways.
    ShellResult read =
        RunShell(std::string("tshark -r ") + capture + " -X lua_script:" + QUORVEL_DISSECTOR +
                     " -T fields -e quorvel.direction -e quorvel.command 2>&1",
                 30);
    for (const char* row : {"host to module\tVerifyPassword", "module to host\tVerifyPassword",
                            "host to module\tSearchTemplates", "module to host\tSearchTemplates"})
        EXPECT_TRUE(Has(read.out, row)) << row << "\nnot in:\n" << read.out;
}

}  // namespace
