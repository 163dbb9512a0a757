// quorvel-sim as a program: its command line, its "device" line, its control channels, its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/fingers/templates.h"
#include "sim/module_server.h"
#include "tests/sim/host_peer.h"
#include "tests/support/capture_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/small_disk.h"

namespace {

using host_peer::Bytes;
using host_peer::HostPeer;

const Bytes kVerifyZero = {0x13, 0, 0, 0, 0};

// Reads one line from a descriptor, waiting up to timeoutMs in all; empty on timeout or end.
std::string ReadLine(int fd, int timeoutMs) {
    // The deadline covers the whole line, not each byte, so a program that sends a few bytes at a
    // time cannot make the wait longer than timeoutMs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        // The time left is worked out again on each pass. When it runs out, a partly read line is
        // dropped and "" is returned.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1)
            return "";
        char c = 0;
        // One byte per read, so nothing after the newline is taken and the next call starts
        // exactly at the next line. End of file or a read error also gives "".
        if (read(fd, &c, 1) != 1)
            return "";
        // The newline is not kept. An empty line from the program therefore looks like a timeout,
        // and the reading loops further down stop on either.
        if (c == '\n')
            return line;
        line += c;
    }
}

// A run of the program with pipes on its standard input and output; killed at the end if it is
// still running. Captures are instant unless the arguments set their time.
class Program {
  public:
    // args is taken by value so the capture-time pair can be put in front of the caller's own
    // arguments.
    explicit Program(std::vector<std::string> args, bool instantCaptures = true) {
        if (instantCaptures)
            args.insert(args.begin(), {"--capture-time", "0"});
        int in[2], out[2];
        // If a pipe cannot be made, no child is started and pid_ stays -1, so the destructor has
        // nothing to kill.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        // In the child, stderr shares the output pipe with stdout, so error notices and the device
        // line arrive in order through readLine.
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            // argv[0] is the program's own path. The strings stay valid because args lives until
            // execv replaces the process.
            std::vector<char*> argv{const_cast<char*>(QUORVEL_SIM_PROGRAM)};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(QUORVEL_SIM_PROGRAM, argv.data());
            // _exit keeps the child from running the test process's exit handlers or flushing its
            // copied buffers. 127 is the status wait() reports if execv failed.
            _exit(127);
        }
        // The parent closes the child's ends. Otherwise the program's end would never show as end
        // of file on output_, and closeInput would never give it end of input.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Program() {
        // Only a child whose status wait() has not yet collected is killed. The blocking waitpid
        // reaps it so no zombie is left between tests.
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeInput();
        if (output_ >= 0)
            close(output_);
    }

    std::string readLine(int timeoutMs = 5000) { return ReadLine(output_, timeoutMs); }
    // Sends a control line and returns the reply line.
    std::string control(const std::string& line) {
        std::string text = line + "\n";
        // A short or failed write returns "" without reading, so the test does not block waiting
        // for a reply that cannot come.
        if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "";
        // The reply is simply the next output line. Because stderr shares the pipe, a notice
        // printed in between would be taken as the reply.
        return readLine();
    }
    // Closing gives the program end of file on its standard input. Setting -1 makes a second call,
    // and the destructor's call, do nothing.
    void closeInput() {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    pid_t pid() const { return pid_; }
    // The exit status once the program has ended, -1 if it is still running after timeoutMs.
    int wait(int timeoutMs = 5000) {
        // Polls with WNOHANG every 20 ms instead of blocking, so a program that never ends lets
        // the test go on. Once status_ is set, later calls return it without calling waitpid
        // again.
        for (int waited = 0; status_ < 0 && waited <= timeoutMs; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // A death by signal is reported like a shell does, as 128 plus the signal number;
                // SIGKILL (9) gives 137. This keeps it apart from the exit codes 0 to 3 the tests
                // expect.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            usleep(20000);
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    // -1 while the program runs or until wait() has seen it end. The destructor uses this to
    // decide whether to kill.
    int status_ = -1;
};

// A folder of its own for each test, removed with what the program left in it.
class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // Asserting here stops the test before its body if the scratch folder could not be made.
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
    }
    std::string In(const std::string& name) const { return folder + "/" + name; }
    static bool Exists(const std::string& path) {
        // lstat rather than stat, so the link itself is checked, and a dangling link still counts
        // as existing.
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }
    // Starts the program and returns the path from its "device" line.
    std::string Start(Program& program) {
        std::string line = program.readLine();
        // substr(7) drops "device " and keeps the path: "device /dev/pts/5" gives "/dev/pts/5". A
        // timeout gives "" and fails the expectation above.
        EXPECT_EQ(line.rfind("device /dev/pts/", 0), 0u) << line;
        return line.size() > 7 ? line.substr(7) : "";
    }

    ScratchFolder scratch{"sim-test"};
    std::string folder;
};

TEST_F(ProgramRun, PrintsTheDeviceLineKeepsTheLinkAndTakesControlOnStandardInput) {
    Program program({"--finger", "2", "--link", In("com3")});
    std::string device = Start(program);
    char target[256] = {};
    // One byte is left out of the read so the zeroed buffer stays terminated, since readlink does
    // not add a terminator.
    ASSERT_GT(readlink(In("com3").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(device, target);

    HostPeer peer(In("com3"));
    ASSERT_TRUE(peer.ok());
    // With --finger 2 a finger is on from the start, so the first 0x01 succeeds. After "lift" the
    // same command no longer returns 0x00.
    EXPECT_EQ(peer.command({0x01}).contents, Bytes{0x00});
    EXPECT_EQ(program.control("lift"), "ok lift");
    EXPECT_NE(peer.command({0x01}).contents, Bytes{0x00});
    // Two 0x01 commands have been sent so far, one of them with the finger lifted, and the count
    // is 2.
    EXPECT_EQ(program.control("captures"), "ok 2");
    EXPECT_EQ(program.control("place 4"), "ok place 4");
    ASSERT_EQ(peer.command({0x01}).contents, Bytes{0x00});
    ASSERT_EQ(peer.command({0x02, 0x01}).contents, Bytes{0x00});
    EXPECT_EQ(program.control("page 7"), "ok empty");
    // Page 7 reads "empty" until this 0x06 command with page bytes 0x00 0x07 is answered with
    // 0x00, and "stored" after it.
    ASSERT_EQ(peer.command({0x06, 0x01, 0x00, 0x07}).contents, Bytes{0x00});
    EXPECT_EQ(program.control("page 7"), "ok stored");
    EXPECT_EQ(program.control("page 1000").rfind("error", 0), 0u);
    EXPECT_EQ(program.control("score 80"), "ok score 80");
    EXPECT_EQ(program.control("hide-low-scores on"), "ok hide-low-scores on");
    EXPECT_EQ(program.control("hide-low-scores off"), "ok hide-low-scores off");
    EXPECT_EQ(program.control("hide-low-scores maybe").rfind("error", 0), 0u);
    EXPECT_EQ(program.control("password 7264756b"), "ok password 7264756b");
    EXPECT_EQ(peer.command({0x13, 'r', 'd', 'u', 'k'}).contents, Bytes{0x00});
    EXPECT_EQ(program.control("silent on"), "ok silent on");
    // After "silent on" no frame comes back within 300 ms. "silent off" on the next line must
    // bring replies back.
    EXPECT_TRUE(peer.command(kVerifyZero, 300).frame.empty());
    EXPECT_EQ(program.control("silent off"), "ok silent off");
    EXPECT_EQ(program.control("fault code cmd=13 value=9"), "ok fault code cmd=13 value=9");
    // The fault set above replaces the reply code of command 0x13 with 9.
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{9});
    EXPECT_EQ(program.control("fault late").rfind("error", 0), 0u);
    EXPECT_EQ(program.control("clear-faults"), "ok clear-faults");
    EXPECT_EQ(program.control("auto 3"), "ok auto 3");
    EXPECT_EQ(program.control("place 3 wet"), "ok place 3 wet");
    EXPECT_EQ(program.control("auto smudged"), "ok auto 1 smudged");
    EXPECT_EQ(program.control("condition dry"), "ok condition dry");
    // "damp" is refused both as a condition and as an argument to place, while "wet" and "dry" are
    // taken.
    EXPECT_EQ(program.control("condition damp").rfind("error", 0), 0u);
    EXPECT_EQ(program.control("place 3 damp").rfind("error", 0), 0u);
    EXPECT_EQ(program.control("capture-time 0.05"), "ok capture-time 0.05");
    std::string help = program.control("help");
    // Each control verb the program accepts must appear somewhere in the single help reply line.
    for (const char* verb :
         {"place", "lift", "auto", "condition", "score", "hide-low-scores", "password", "silent",
          "capture-time", "fault", "clear-faults", "captures", "page", "quit"})
        EXPECT_NE(help.find(verb), std::string::npos) << verb;
    EXPECT_EQ(program.control("dance").rfind("error", 0), 0u);

    EXPECT_EQ(program.control("quit"), "ok quit");
    // quit ends the program with 0, and it removes the link it made.
    EXPECT_EQ(program.wait(), 0);
    EXPECT_FALSE(Exists(In("com3"))) << "the link outlived the program";
}

TEST_F(ProgramRun, TakesControlOnTheSocketAndQuitsFromThere) {
    Program program({"--control", In("control")});
    HostPeer peer(Start(program));
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed-size array, so the scratch path plus "/control" must fit in it.
    std::strcpy(address.sun_path, In("control").c_str());
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The same line-in, line-out exchange as Program::control, here over the connected socket.
    auto control = [client](const std::string& line) {
        std::string text = line + "\n";
        if (write(client, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return std::string();
        return ReadLine(client, 5000);
    };
    EXPECT_EQ(control("place 3"), "ok place 3");
    EXPECT_EQ(peer.command({0x01}).contents, Bytes{0x00});
    EXPECT_EQ(control("fault no-reply cmd=01"), "ok fault no-reply cmd=01");
    // A no-reply fault on command 01 makes the module send nothing within 300 ms, yet the next
    // line still counts both captures.
    EXPECT_TRUE(peer.command({0x01}, 300).frame.empty());
    EXPECT_EQ(control("captures"), "ok 2");
    EXPECT_EQ(control("quit"), "ok quit");
    EXPECT_EQ(program.wait(), 0);
    // The client is closed only after wait() shows the program has ended. The socket file must be
    // gone even with a client still connected.
    close(client);
    EXPECT_FALSE(Exists(In("control"))) << "the socket file outlived the program";
}

TEST_F(ProgramRun, EndsCleanlyOnTerminateAndInterrupt) {
    // Each signal gets a fresh program. Both must end with 0 and remove the link.
    for (int signal : {SIGTERM, SIGINT}) {
        Program program({"--link", In("com3")});
        Start(program);
        ASSERT_TRUE(Exists(In("com3")));
        kill(program.pid(), signal);
        EXPECT_EQ(program.wait(), 0) << strsignal(signal);
        EXPECT_FALSE(Exists(In("com3"))) << strsignal(signal);
    }
}

// A capture that fills the disk stops on its last whole record and says so at once; the module
// goes on answering, and the program ends with exit code 1.
TEST_F(ProgramRun, ACaptureThatFillsTheDiskSaysSoAtOnceAndEndsWithOne) {
    // An 8k file system is filled by the capture long before 200 exchanges are done.
    SmallDisk disk(In("disk"), "8k");
    if (!disk.ready())
        GTEST_SKIP() << "no small file system to fill here (needs root and mount)";
    Program program({"--pcap", In("disk/capture.pcapng")});
    HostPeer peer(Start(program));
    int answered = 0;
    // All 200 commands must still be answered after the disk is full. answered counts replies
    // whose contents are exactly {0x00}.
    for (int i = 0; i < 200; ++i)
        answered += peer.command(kVerifyZero).contents == Bytes{0x00};
    EXPECT_EQ(answered, 200) << "the module stopped answering";
    std::string notice = program.readLine();
    EXPECT_EQ(notice, "quorvel-sim: --pcap: the capture " + In("disk/capture.pcapng") +
                          " stopped recording (No space left on device); it ends on the last "
                          "whole record before that");
    kill(program.pid(), SIGTERM);
    // The exit code 1 after SIGTERM reports the lost capture, where a plain SIGTERM otherwise
    // gives 0.
    EXPECT_EQ(program.wait(), 1);
    ParsedCapture parsed;
    std::string error;
    // The file cut short on the full disk must still parse, with at least one record.
    EXPECT_TRUE(ReadCapture(In("disk/capture.pcapng"), &parsed, &error)) << error;
    EXPECT_GT(parsed.records.size(), 0u);
}

TEST_F(ProgramRun, TheEndOfStandardInputOnlyStopsReadingIt) {
    Program program({});
    HostPeer peer(Start(program));
    program.closeInput();
    // -1 means still running 300 ms after its input closed. The module must then still answer.
    EXPECT_EQ(program.wait(300), -1) << "ended with its input";
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00});
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(), 0);
}

TEST_F(ProgramRun, OptionsShapeTheModule) {
    // Collects the first contents byte of count replies. 0xFF stands for no contents, so a missing
    // reply counts as a failure, not as a success.
    auto codes = [](HostPeer& peer, const Bytes& command, int count) {
        std::vector<uint8_t> result;
        for (int i = 0; i < count; ++i) {
            Bytes contents = peer.command(command).contents;
            result.push_back(contents.empty() ? 0xFF : contents[0]);
        }
        return result;
    };
    struct Case {
        std::vector<std::string> args;
        std::function<void(HostPeer&)> check;
    } cases[] = {
        {{"--password", "716d747a"},
         [](HostPeer& peer) {
             EXPECT_EQ(peer.command({0x13, 'q', 'm', 't', 'z'}).contents, Bytes{0x00});
             EXPECT_NE(peer.command(kVerifyZero).contents, Bytes{0x00});
         }},
        {{"--script", "5@2-3"},
         [&](HostPeer& peer) {
             // The expectations for "5@2-3": of four captures, only the second and third succeed.
             std::vector<uint8_t> got = codes(peer, {0x01}, 4);
             EXPECT_NE(got[0], 0);
             EXPECT_EQ(got[1], 0);
             EXPECT_EQ(got[2], 0);
             EXPECT_NE(got[3], 0);
         }},
        {{"--finger", "auto:4"},
         [&](HostPeer& peer) {
             // With auto:4 the three captures go success, failure, success.
             std::vector<uint8_t> got = codes(peer, {0x01}, 3);
             EXPECT_EQ(got[0], 0);
             EXPECT_NE(got[1], 0);
             EXPECT_EQ(got[2], 0);
         }},
        {{"--chunk", "32", "--finger", "1"},
         [&](HostPeer& peer) {
             codes(peer, {0x01}, 1);
             codes(peer, {0x02, 0x01}, 1);
             // After a capture and a template into buffer 1, the upload comes as frames until 300
             // ms of quiet. With --chunk 32 that is 1 + 512 / 32 = 17 frames.
             peer.sendCommand({0x08, 0x01});
             int frames = 0;
             while (!peer.readFrame(300).frame.empty())
                 ++frames;
             EXPECT_EQ(frames, 1 + 512 / 32);
         }},
        {{"--score", "79", "--finger", "1"},
         [&](HostPeer& peer) {
             codes(peer, {0x01}, 1);
             codes(peer, {0x02, 0x01}, 1);
             codes(peer, {0x02, 0x02}, 1);
             // The score given by --score comes back as the third contents byte.
             EXPECT_EQ(peer.command({0x03}).contents, (Bytes{0x00, 0x00, 79}));
         }},
        {{"--library", "10"},
         [](HostPeer& peer) {
             // Pages 9 and 10 lie on either side of the library size of 10, and their load replies
             // must differ as shown.
             EXPECT_EQ(peer.command({0x07, 0x01, 0x00, 0x09}).contents, Bytes{0x0A});
             EXPECT_EQ(peer.command({0x07, 0x01, 0x00, 0x0A}).contents, Bytes{0x09});
         }},
        {{"--silent"},
         [](HostPeer& peer) { EXPECT_TRUE(peer.command(kVerifyZero, 300).frame.empty()); }},
        {{"--hide-low-scores", "--score", "79", "--finger", "1"},
         [&](HostPeer& peer) {
             codes(peer, {0x01}, 1);
             codes(peer, {0x02, 0x01}, 1);
             codes(peer, {0x02, 0x02}, 1);
             // Before any security level is set, the score of 79 is hidden and reported as 0.
             EXPECT_EQ(peer.command({0x03}).contents, (Bytes{0x00, 0x00, 0x00}));
             // At level 1 the threshold is 30: 79 shows.
             EXPECT_EQ(peer.command({0x0E, 0x05, 0x01}).contents, Bytes{0x00});
             EXPECT_EQ(peer.command({0x03}).contents, (Bytes{0x00, 0x00, 79}));
         }},
        {{"--record", In("record.txt")},
         [&](HostPeer& peer) {
             peer.command({0x0D});
             std::ifstream file(In("record.txt"));
             std::string line;
             std::getline(file, line);
             // The first record line holds the frame of command 0x0D as hex bytes. Its length
             // field 00 03 counts one contents byte plus two, as FrameOf builds it.
             EXPECT_EQ(line, "EF 01 FF FF FF FF 01 00 03 0D 00 11");
         }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the case's first argument in any failure inside it.
        SCOPED_TRACE(c.args[0]);
        Program program(c.args);
        HostPeer peer(Start(program));
        ASSERT_TRUE(peer.ok());
        c.check(peer);
        // Every case must still take "quit" and end with 0, so a bad option that only shows up at
        // the end still fails.
        EXPECT_EQ(program.control("quit"), "ok quit");
        EXPECT_EQ(program.wait(), 0);
    }
}

TEST_F(ProgramRun, BadCommandLinesAreRefusedBeforeAnyDeviceLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--chunk", "100"}, 2},
        {{"--finger", "thumb"}, 2},
        {{"--bogus"}, 2},
        {{"--link"}, 2},
        {{"--password", "1234"}, 2},
        {{"--password", "1234567g"}, 2},
        {{"--script", "1@3-2"}, 2},
        {{"--finger", "1", "--script", "1@1-2"}, 2},
        {{"--score", "70000"}, 2},
        {{"--baud", "0"}, 2},
        {{"--library", "0"}, 2},
        {{"--library", "65537"}, 2},
        {{"--baud", "100000"}, 2},
        {{"--condition", "damp"}, 2},
        {{"--capture-time", "-1"}, 2},
        {{"--capture-time", "0.4.1"}, 2},
        {{"--capture-time", "61"}, 2},
        {{"--replay", "/nonexistent/capture.pcapng", "--ignore", "slot"}, 2},
        {{"--replay", "/nonexistent/capture.pcapng", "--ignore", "page,"}, 2},
        {{"--replay", "/nonexistent/capture.pcapng", "--ignore", "score"}, 2},
        {{"--ignore", "page"}, 2},
        {{"--sheet", "/nonexistent/sheet.png"}, 1},
        {{"--device", "/nonexistent/ttyS9"}, 1},
        {{"--control", "/nonexistent/control"}, 1},
        {{"--pcap", "/nonexistent/capture.pcapng"}, 1},
        {{"--replay", "/nonexistent/capture.pcapng"}, 1},
    };
    for (const Case& c : cases) {
        Program program(c.args);
        // The reason comes first, under the program's name; no device line follows.
        std::string reason = program.readLine(3000);
        EXPECT_EQ(reason.rfind("quorvel-sim: ", 0), 0u) << c.args[0] << ": " << reason;
        // Reads every line until 300 ms of quiet and checks that none is a device line.
        for (std::string line = reason; !line.empty(); line = program.readLine(300))
            EXPECT_NE(line.rfind("device ", 0), 0u) << c.args[0];
        // The program must end by itself with the case's status, otherwise wait() returns -1.
        EXPECT_EQ(program.wait(), c.status) << c.args[0];
    }
}

TEST_F(ProgramRun, HelpPrintsTheOptionsAndUnknownOptionsAreNamed) {
    Program help({"--help"});
    std::string text;
    // Collects the help text until 300 ms of quiet, since it spans many lines.
    for (std::string line = help.readLine(); !line.empty(); line = help.readLine(300))
        text += line + "\n";
    EXPECT_EQ(help.wait(), 0);
    for (const char* option :
         {"--link", "--device", "--baud", "--any-rate", "--capture-time", "--condition", "--finger",
          "--script", "--pace", "--sheet", "--hide-low-scores"})
        EXPECT_NE(text.find(option), std::string::npos) << option;

    // "-x" and a bare word are refused with the same message as an unknown long option.
    for (const char* unknown : {"--bogus", "-x", "stray"}) {
        Program program({unknown});
        EXPECT_EQ(program.readLine(3000), std::string("quorvel-sim: unknown option ") + unknown);
        EXPECT_EQ(program.wait(), 2);
    }
}

// The link takes only a free path or a dangling link, and at the end removes only its own link.
TEST_F(ProgramRun, TheLinkReplacesNothingButADanglingLink) {
    {
        // A regular file at the link path is refused with exit 1, and its contents are kept.
        std::ofstream(In("file")) << "keep me";
        Program program({"--link", In("file")});
        EXPECT_EQ(program.readLine(3000).rfind("quorvel-sim: ", 0), 0u);
        EXPECT_EQ(program.wait(), 1);
        std::ifstream file(In("file"));
        std::string kept;
        std::getline(file, kept);
        EXPECT_EQ(kept, "keep me");
    }
    // A dangling link is replaced by the new device link.
    ASSERT_EQ(symlink("/nonexistent/pts/99", In("com3").c_str()), 0);
    Program first({"--link", In("com3")});
    std::string device = Start(first);
    char target[256] = {};
    ASSERT_GT(readlink(In("com3").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(device, target) << "the dangling link was not replaced";

    // A second simulator leaves the first one's link alone, then and at its end.
    Program second({"--link", In("com3")});
    EXPECT_EQ(second.readLine(3000).rfind("quorvel-sim: ", 0), 0u);
    EXPECT_EQ(second.wait(), 1);
    HostPeer peer(In("com3"));
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00});

    // A link that someone else put in its place meanwhile stays.
    ASSERT_EQ(unlink(In("com3").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", In("com3").c_str()), 0);
    EXPECT_EQ(first.control("quit"), "ok quit");
    EXPECT_EQ(first.wait(), 0);
    // The buffer is cleared again because the new target is shorter and readlink writes no
    // terminator.
    std::fill(std::begin(target), std::end(target), 0);
    ASSERT_GT(readlink(In("com3").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null");
}

// --baud is the module's rate at the start, on a pseudo-terminal too; only that rate is heard
// until a rate switch, unless --any-rate.
TEST_F(ProgramRun, TheModuleRunsAtItsOwnRate) {
    Program program({"--baud", "115200"});
    HostPeer peer(Start(program));
    // The peer starts at 57600, so a module at 115200 does not hear it.
    EXPECT_TRUE(peer.command(kVerifyZero, 300).frame.empty()) << "heard at 57600";
    ASSERT_TRUE(peer.setRate(B115200));
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00});
    // After this command is answered, 115200 is no longer heard and 57600 works again.
    EXPECT_EQ(peer.command({0x0E, 4, 6}).contents, Bytes{0x00});
    EXPECT_TRUE(peer.command(kVerifyZero, 300).frame.empty()) << "heard at 115200 after the switch";
    ASSERT_TRUE(peer.setRate(B57600));
    EXPECT_EQ(peer.command(kVerifyZero).contents, Bytes{0x00});

    Program anyRate({"--any-rate"});
    HostPeer other(Start(anyRate));
    // With --any-rate the module hears 9600 too.
    ASSERT_TRUE(other.setRate(B9600));
    EXPECT_EQ(other.command(kVerifyZero).contents, Bytes{0x00});
}

// A replay says how it ended in its exit code: 0 when the host sent every frame of the capture, 3
// with the reason when one differed (at once) or some were never sent (at the end).
TEST_F(ProgramRun, AReplayEndsWithACodeAndAReasonThatATestCanRead) {
    const Bytes loadPage1 = {0x07, 0x02, 0x00, 0x01};
    {
        // The capture to replay is made in-process. Leaving the block ends the module so the file
        // is complete before the replays read it.
        sim::ServerOptions options;
        options.capturePath = In("capture.pcapng");
        sim::ModuleServer module(options);
        module.storePage(1, sim::EnrolledTemplate(1));
        HostPeer host(module.devicePath());
        ASSERT_EQ(host.command(kVerifyZero).contents, Bytes{0x00});
        ASSERT_EQ(host.command(loadPage1).contents, Bytes{0x00});
    }
    auto output = [](Program& program) {
        std::string text;
        // The first line gets 2000 ms and later ones 300 ms of quiet, after the program has
        // already ended.
        for (std::string line = program.readLine(2000); !line.empty(); line = program.readLine(300))
            text += line + "\n";
        return text;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> commands;
        bool endedByTheHost;  // the program ends on its own, without SIGTERM
        int status;
        const char* says;
    } cases[] = {
        {"every frame", {kVerifyZero, loadPage1}, false, 0, "the host sent all 2 frames"},
        {"a frame differs",
         {kVerifyZero, {0x07, 0x02, 0x00, 0x02}},
         true,
         3,
         "arrived  > EF 01 FF FF FF FF 01 00 06 07 02 00 02 00 12  | "
         "LoadTemplate(buffer 2, page 2)"},
        {"a frame missing", {kVerifyZero}, false, 3, "the host sent 1 of the 2 frames"},
    };
    for (const Case& c : cases) {
        Program program({"--replay", In("capture.pcapng")});
        HostPeer host(Start(program));
        ASSERT_TRUE(host.ok());
        for (const Bytes& command : c.commands)
            host.command(command, 500);
        // Only a differing frame ends the program by itself. The other cases need SIGTERM for it
        // to judge what the host sent.
        if (!c.endedByTheHost)
            kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.wait(), c.status) << c.name;
        std::string said = output(program);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ":\n" << said;
    }
    // A capture is a new file: the one there stays as it is.
    struct stat before {};
    ASSERT_EQ(stat(In("capture.pcapng").c_str(), &before), 0);
    // --pcap on an existing file is refused with exit 1, and the file's size stays the same.
    Program again({"--pcap", In("capture.pcapng")});
    EXPECT_NE(again.readLine(3000).find("cannot create the capture"), std::string::npos);
    EXPECT_EQ(again.wait(), 1);
    struct stat after {};
    ASSERT_EQ(stat(In("capture.pcapng").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST_F(ProgramRun, ACaptureTakesFourTenthsOfASecondByDefault) {
    // false leaves the program's default capture time in place.
    Program program({"--finger", "1"}, false);
    HostPeer peer(Start(program));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(peer.command({0x01}).contents, Bytes{0x00});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(400));
    // The upper bound allows for scheduling delay while still catching a much longer capture time.
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(ProgramRun, TheSheetIsAPngOfTwoRowsOfFiveImages) {
    Program program({"--sheet", In("sheet.png")});
    // With --sheet the program writes the image and ends by itself; up to 30 s is allowed.
    EXPECT_EQ(program.wait(30000), 0);
    std::ifstream file(In("sheet.png"), std::ios::binary);
    std::vector<unsigned char> head(24);
    // 24 bytes cover the 8-byte PNG signature, then the IHDR chunk's length and type, then its
    // width at byte 16 and height at byte 20.
    file.read(reinterpret_cast<char*>(head.data()), 24);
    ASSERT_TRUE(file.good());
    EXPECT_EQ(std::vector<unsigned char>(head.begin(), head.begin() + 8),
              (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    auto word = [&](int at) {
        // PNG stores these words big-endian, most significant byte first.
        return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    // Five images of 256 x 288 across, two down, with their labels and margins.
    EXPECT_GE(word(16), 5 * 256);
    // The slack above five widths and two heights allows for the labels and margins.
    EXPECT_LT(word(16), 5 * 256 + 100);
    EXPECT_GE(word(20), 2 * 288);
    EXPECT_LT(word(20), 2 * 288 + 120);
}

}  // namespace
