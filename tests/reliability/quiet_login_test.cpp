// Every login starts on a quiet line. The simulated module sends at the pace of a 57,600-baud
// line, so an image stream that the host abandons halfway is still arriving when the next login
// begins: once after a command-line run stopped with SIGINT in the middle of `image`, once after
// the dialog's Close in the middle of ReadImage. The handshake after it must succeed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "console/direct_commands.h"
#include "console/status_line_recorder.h"
#include "console/status_texts.h"
#include "link/module_port.h"
#include "link/port_device_path.h"
#include "sim/module_server.h"
#include "tests/support/paced_module.h"

namespace {

using namespace std::chrono_literals;

enum : uint8_t { UPLOAD_IMAGE = 0x0A };

class QuietLogin : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module.ok()) << module.error();
        module.placeFinger(1);
    }
    void TearDown() override { CloseModulePort(); }

    // Waits until the module has received the image upload and about `ms` of its stream went out.
    bool HalfwayThroughTheImage() {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            std::vector<int> codes = module.receivedCommands();
            if (!codes.empty() && codes.back() == UPLOAD_IMAGE)
                break;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        // The whole image takes 7.65 s at this rate.
        std::this_thread::sleep_for(3500ms);
        return true;
    }

    // Runs quorvel-cli with the arguments; the pid of the child.
    pid_t StartCli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {QUORVEL_CLI, "--port", module.devicePath()});
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        return child;
    }

    static int ExitCode(pid_t child) {
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    sim::ModuleServer module{PacedAt(57600)};
};

TEST_F(QuietLogin, AHandshakeRightAfterARunStoppedInTheMiddleOfAnImage) {
    std::string out = ::testing::TempDir() + "quiet_login_" + std::to_string(getpid()) + ".png";
    // A run that a signal ends before it closes the port leaves the terminal's exclusive mark,
    // which stays as long as the simulator holds the pseudo-terminal's master and shuts out every
    // user but root; a descriptor of the test's own takes it off then.
    int own = open(module.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(own, 0);
    pid_t image = StartCli({"image", "--out", out});
    ASSERT_GT(image, 0);
    ASSERT_TRUE(HalfwayThroughTheImage());
    kill(image, SIGINT);
    int stopped = ExitCode(image);
    EXPECT_NE(stopped, 0) << "the image run was not stopped";
    if (stopped == 128 + SIGINT)
        ioctl(own, TIOCNXCL);
    close(own);
    unlink(out.c_str());
    EXPECT_EQ(ExitCode(StartCli({"handshake"})), 0) << "a leftover data frame answered the login";
}

TEST_F(QuietLogin, TheDialogsOpenRightAfterItsCloseInTheMiddleOfAnImage) {
    ASSERT_EQ(SetModulePortDevice(3, module.devicePath().c_str()), 1);
    OpenPortAndLogIn(3, 57600);
    ASSERT_EQ(LastStatusText(), TEXT_CONNECTED[0]);
    ASSERT_EQ(CaptureImage(), 0);
    auto transfer = std::async(std::launch::async, [] { return ReadImage(); });
    ASSERT_TRUE(HalfwayThroughTheImage());
    ClosePort();
    EXPECT_NE(transfer.get(), 0);
    OpenPortAndLogIn(3, 57600);
    EXPECT_EQ(LastStatusText(), TEXT_CONNECTED[0]);
}

}  // namespace
