// Open while an operation waits for a finger, on a module whose captures take 1.5 s: the capture
// under way is cut off by the port change and its reply ("no finger") arrives after the new open.
// The login drops it and keeps the link to its last candidate, so the dialog shows the all-zero
// password accepted, on the same port and on another port that reaches the same module, and the
// operation ends with one of its own texts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/e2e/console_rig.h"

namespace fs = std::filesystem;

namespace {

const std::string kCaptureFrame = "EF 01 FF FF FF FF 01 00 03 01 00 05";
const std::string kAllZeroCandidate = "EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1B";

// COM4 of the tree's session, linked to the device that COM3 names for the length of a test.
class SecondPortLink {
  public:
    SecondPortLink() {
        const char* prefix = std::getenv("QUORVEL_WINEPREFIX");
        if (!prefix)
            return;
        com3_ = std::string(prefix) + "/dosdevices/com3";
        com4_ = std::string(prefix) + "/dosdevices/com4";
        std::error_code error;
        if (fs::is_symlink(com4_, error))
            previous_ = fs::read_symlink(com4_, error);
        fs::remove(com4_, error);
        fs::path device = fs::read_symlink(com3_, error);
        made_ = !error && symlink(device.c_str(), com4_.c_str()) == 0;
    }
    ~SecondPortLink() {
        std::error_code error;
        fs::remove(com4_, error);
        if (!previous_.empty())
            fs::create_symlink(previous_, com4_, error);
    }
    bool made() const { return made_; }

  private:
    std::string com3_, com4_;
    fs::path previous_;
    bool made_ = false;
};

}  // namespace

class ConsoleOpenDuringOperation : public ConsoleRig {
  protected:
    // Waits until the module has received `count` capture commands in all.
    bool CapturesReceived(size_t count) {
        for (int i = 0; i < 1000; ++i) {
            std::vector<std::string> frames = RecordedFrames();
            if (static_cast<size_t>(std::count(frames.begin(), frames.end(), kCaptureFrame)) >=
                count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(ConsoleOpenDuringOperation, OpenShowsTheAcceptedPasswordAndTheOperationEndsWithItsText) {
    StartModule();
    StartConsole();
    ASSERT_EQ(ClickForStatus(OPEN_BUTTON), "连接设备成功0");
    ASSERT_EQ(Module("fault delay cmd=01 times=1000 value=1500").rfind("ok", 0), 0u);
    Press(HOST_CAPTURE_BUTTON);
    ASSERT_EQ(WaitForStatus("请按手指..."), "请按手指...");

    SecondPortLink com4;
    ASSERT_TRUE(com4.made());
    size_t captures = 1;
    for (const char* port : {"3", "4"}) {
        SCOPED_TRACE(std::string("COM") + port);
        ASSERT_TRUE(CapturesReceived(captures));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the 1.5 s
        Ok(std::string("set 1012 ") + port);
        size_t before = RecordedFrames().size();
        EXPECT_EQ(ClickForStatus(OPEN_BUTTON), "连接设备成功0");
        // The login's one candidate, and nothing of the operation's between the open and it.
        std::vector<std::string> frames = RecordedFrames();
        ASSERT_GT(frames.size(), before);
        EXPECT_EQ(frames[before], kAllZeroCandidate);
        EXPECT_EQ(
            std::count(frames.begin() + static_cast<long>(before), frames.end(), kAllZeroCandidate),
            1);
        captures = std::count(frames.begin(), frames.end(), kCaptureFrame) + 1;
    }
    // No finger ever comes; with quick captures again the operation runs out of attempts.
    ASSERT_EQ(Module("clear-faults").rfind("ok", 0), 0u);
    EXPECT_EQ(WaitForStatus("等待超时,请重来", 20000), "等待超时,请重来");
}
