// The serial open that the port, the simulator's device and the tap share, seen from the device's
// side of a pseudo-terminal. The port's own use of it (waiting reads) is ModulePortTest's.
#include "link/serial_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "sim/line/pseudo_terminal.h"
#include "tests/support/unprivileged.h"

namespace {

// The descriptors this process holds: a refused open must leave none behind.
int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

TEST(SerialLine, ANonblockingOpenHoldsARawLineForItselfUntilItCloses) {
    sim::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    unprivileged::GiveToTestUser(line.slavePath());
    int failure = 0;
    int fd = OpenSerialLine(line.slavePath().c_str(), 115200, SERIAL_LINE_NONBLOCKING, &failure);
    ASSERT_GE(fd, 0) << failure;
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    termios settings{};
    ASSERT_EQ(tcgetattr(line.masterFd(), &settings), 0);
    EXPECT_EQ(settings.c_iflag, 0u);
    EXPECT_EQ(settings.c_oflag, 0u);
    EXPECT_EQ(settings.c_lflag, 0u);
    EXPECT_EQ(settings.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS),
              static_cast<tcflag_t>(CS8 | CSTOPB));
    EXPECT_EQ(SerialLineRate(line.masterFd()), 115200);

    // The rate changes on the open line, and only to a rate that termios names.
    EXPECT_EQ(SetSerialLineRate(fd, 57600), 1);
    EXPECT_EQ(SerialLineRate(line.masterFd()), 57600);
    EXPECT_EQ(SetSerialLineRate(fd, 12345), 0);
    EXPECT_EQ(SerialLineRate(line.masterFd()), 57600);

    // Held: a second open is refused, root's too (the lock), and an ordinary user's after the
    // close is not (the mark went with it).
    EXPECT_EQ(OpenSerialLine(line.slavePath().c_str(), 57600, SERIAL_LINE_NONBLOCKING, &failure),
              -1);
    EXPECT_EQ(failure, SERIAL_LINE_IN_USE);
    CloseSerialLine(fd);
    std::string why;
    int reopened = unprivileged::Run(
        [&] {
            int again =
                OpenSerialLine(line.slavePath().c_str(), 57600, SERIAL_LINE_WAITING_READS, nullptr);
            bool waits = again >= 0 && !(fcntl(again, F_GETFL) & O_NONBLOCK);
            CloseSerialLine(again);
            return waits ? 0 : 1;
        },
        &why);
    if (reopened < 0)
        GTEST_SKIP() << why;
    EXPECT_EQ(reopened, 0) << "the line did not open again with waiting reads after the close";
}

TEST(SerialLine, EachRefusalSaysWhyAndLeavesNothingOpen) {
    sim::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    int held = OpenSerialLine(line.slavePath().c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
    ASSERT_GE(held, 0);
    struct Case {
        const char* what;
        std::string path;
        int rate;
        int failure;
    } cases[] = {
        {"a rate termios does not name", "/dev/null", 12345, SERIAL_LINE_RATE_UNKNOWN},
        {"no rate at all", "/dev/null", 0, SERIAL_LINE_RATE_UNKNOWN},
        {"a missing device", "/dev/quorvel-no-such-device", 57600, SERIAL_LINE_CANNOT_OPEN},
        {"not a terminal", "/dev/null", 57600, SERIAL_LINE_NOT_A_TERMINAL},
        {"a line another holds", line.slavePath(), 57600, SERIAL_LINE_IN_USE},
    };
    for (const Case& c : cases) {
        int before = OpenDescriptors();
        int failure = 0;
        errno = 0;
        EXPECT_EQ(OpenSerialLine(c.path.c_str(), c.rate, SERIAL_LINE_NONBLOCKING, &failure), -1)
            << c.what;
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_NE(errno, 0) << c.what << ": no reason left in errno";
        EXPECT_EQ(OpenDescriptors(), before) << c.what;
    }
    CloseSerialLine(held);
}

}  // namespace
