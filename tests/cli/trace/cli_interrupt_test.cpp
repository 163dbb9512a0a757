// Ctrl-C is an answer: the program itself, started as a process of its own against a module that
// sends at 57,600 baud, gets SIGINT in the middle of its run. It stops at the next frame boundary,
// says what it left undone, writes no file, and exits 130; with --json the result object still
// comes out. SIGTERM, which timeout and service managers send (timeout twice at once: to the
// program and to its group), is taken the same way, and named.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "tests/cli/cli_fixture.h"
#include "tests/cli/cli_program.h"

namespace {

using Clock = std::chrono::steady_clock;

class CliInterrupt : public CliAgainstModule {
  protected:
    // A new module for each run: an abandoned image goes on arriving for seconds.
    void StartPacedModule() {
        sim::ServerOptions paced;
        paced.paceBaud = 57600;
        module = std::make_unique<sim::ModuleServer>(paced);
        ASSERT_TRUE(module->ok()) << module->error();
        module->setAutoFinger(1);
        module->storePage(3, EnrolledTemplate(1));
    }

    // Starts quorvel-cli on the module's device with its output in files of the test's folder.
    pid_t Start(const std::vector<std::string>& args) {
        return StartCliProgram(module->devicePath(), args, File("out"), File("err"));
    }

    // Waits until the module has received a command with this code.
    bool WaitForCommand(int code) {
        for (int wait = 0; wait < 1000; ++wait) {
            std::vector<int> received = Commands();
            if (std::find(received.begin(), received.end(), code) != received.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(CliInterrupt, CtrlCOrSigtermStopsAtAFrameBoundarySaysWhatWasLeftUndoneAndExits130) {
    struct Case {
        const char* name;
        std::optional<sim::Fault> fault;
        std::vector<std::string> args;
        int signalAfterCode;  // the signal goes once the module has received this command
        const char* said;
        bool json;
        int signal = SIGINT;
        int times = 1;
    } cases[] = {
        {"in the middle of the image stream, with --json",
         std::nullopt,
         {"--json", "image", "--out", File("f.png")},
         0x0A,
         "interrupted by Ctrl-C in the module's ReadImage data after ",
         true},
        {"while a capture waits for its reply",
         sim::Fault{sim::FaultKind::Delay, 0x01, 1, 5000},
         {"verify", "--slot", "3"},
         0x01,
         "interrupted by Ctrl-C while waiting for the reply to CaptureImage: verify was left "
         "undone",
         false},
        {"SIGTERM twice at once in the image stream, with a capture",
         std::nullopt,
         {"--pcap", File("s.pcapng"), "image", "--out", File("f.png")},
         0x0A,
         "interrupted by SIGTERM in the module's ReadImage data after ",
         false,
         SIGTERM,
         2},
        {"SIGTERM while a capture waits for its reply",
         sim::Fault{sim::FaultKind::Delay, 0x01, 1, 5000},
         {"--json", "verify", "--slot", "3"},
         0x01,
         "interrupted by SIGTERM while waiting for the reply to CaptureImage",
         true,
         SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartPacedModule();
        if (c.fault)
            module->armFault(*c.fault);
        pid_t pid = Start(c.args);
        ASSERT_GT(pid, 0);
        if (!WaitForCommand(c.signalAfterCode)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "the module never received command " << c.signalAfterCode;
        }
        // Well inside the 7.6-second image, and inside the capture's delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Clock::time_point signalled = Clock::now();
        for (int time = 0; time < c.times; ++time)
            ASSERT_EQ(kill(pid, c.signal), 0);
        int status = WaitForCliProgram(pid, 10);
        double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        std::string out = ReadFileText(File("out"));
        std::string err = ReadFileText(File("err"));
        EXPECT_EQ(status, 130) << out << err;
        // Not the rest of the image (6.8 s) nor the rest of the capture's delay (4.2 s).
        EXPECT_LT(seconds, 2.0);
        if (c.json) {
            EXPECT_TRUE(Has(out, "\"exit\":130,\"outcome\":\"interrupted\"")) << out;
            EXPECT_TRUE(Has(out, c.said)) << out;
        } else {
            EXPECT_TRUE(Has(err, c.said)) << err;
        }
        if (c.signalAfterCode == 0x0A) {
            EXPECT_TRUE(
                Has(out + err, " of 36,864 bytes: image was left undone, and no file was written"))
                << out << err;
            EXPECT_FALSE(std::filesystem::exists(File("f.png")));
        }
        // A capture is put in place under its name, never left hidden.
        if (c.args[0] == "--pcap") {
            EXPECT_GT(ReadFileBytes(File("s.pcapng")).size(), 0u);
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                EXPECT_NE(entry.path().filename().string().rfind(".s.pcapng.", 0), 0u)
                    << entry.path();
        }
    }
}

TEST_F(CliInterrupt, AnInterruptedRestoreNamesTheSlotsItHadWritten) {
    StartPacedModule();
    for (size_t page = 10; page < 20; ++page)
        module->storePage(page, EnrolledTemplate(static_cast<uint32_t>(page)));
    auto RunToEnd = [&](const std::vector<std::string>& args) {
        pid_t pid = Start(args);
        return pid > 0 ? WaitForCliProgram(pid, 60) : -1;
    };
    ASSERT_EQ(RunToEnd({"backup", File("saved"), "--slots", "0-29"}), 0)
        << ReadFileText(File("err"));
    ASSERT_EQ(RunToEnd({"erase", "--yes"}), 0);
    module->clearReceivedFrames();
    pid_t pid = Start({"restore", File("saved")});
    ASSERT_GT(pid, 0);
    for (int wait = 0; wait < 1000; ++wait) {
        std::vector<int> received = Commands();
        if (std::count(received.begin(), received.end(), 0x06) >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(WaitForCliProgram(pid, 10), 130);
    std::string err = ReadFileText(File("err"));
    EXPECT_TRUE(Has(err, "restore stopped half-way; slots already written: 3, 10")) << err;
    EXPECT_TRUE(module->pageStored(10));
    EXPECT_FALSE(module->pageStored(19));
}

}  // namespace
