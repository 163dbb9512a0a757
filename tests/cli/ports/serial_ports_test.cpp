// The list of serial ports: what it finds in a tree of devices, and the ports action.
#include <nlohmann/json.hpp>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/ports/serial_ports.h"
#include "tests/cli/cli_fixture.h"

namespace {

using nlohmann::json;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A tree of devices, sysfs and /proc: a built-in port with a UART that carries the kernel's
// console, one without a UART, a USB adapter that another program holds open, and an ACM device
// that another user's program has locked.
TEST(SerialPorts, ListsThePortsWithTheirDriverNamesConsoleAndHoldersWithoutOpeningAny) {
    char pattern[] = "/tmp/quorvel-ports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    namespace fs = std::filesystem;
    fs::create_directories(root + "/dev/serial/by-id");
    fs::create_directories(root + "/sys/ttyUSB0/device");
    fs::create_directories(root + "/sys/ttyS0");
    fs::create_directories(root + "/sys/ttyS1");
    fs::create_directories(root + "/sys/console");
    fs::create_directories(root + "/proc/812/fd");
    for (const char* name : {"ttyUSB0", "ttyACM1", "ttyS0", "ttyS1", "tty0", "null"})
        WriteFileBytes(root + "/dev/" + name, {});
    fs::create_directory_symlink("/sys/bus/usb-serial/drivers/ftdi_sio",
                                 root + "/sys/ttyUSB0/device/driver");
    fs::create_symlink("../../ttyUSB0", root + "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    WriteText(root + "/sys/ttyS0/type", "4\n");
    WriteText(root + "/sys/ttyS1/type", "0\n");
    WriteText(root + "/sys/console/active", "tty0 ttyS0\n");
    fs::create_symlink(root + "/dev/ttyUSB0", root + "/proc/812/fd/5");
    WriteText(root + "/proc/812/comm", "minicom\n");
    struct stat acm {};
    ASSERT_EQ(stat((root + "/dev/ttyACM1").c_str(), &acm), 0);
    char lock[160];
    std::snprintf(lock, sizeof lock, "1: FLOCK  ADVISORY  WRITE 977 %02x:%02x:%lu 0 EOF\n",
                  major(acm.st_dev), minor(acm.st_dev), static_cast<unsigned long>(acm.st_ino));
    WriteText(root + "/proc/locks", lock);

    // Every open of a file in the device folder is seen.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (root + "/dev").c_str(), IN_OPEN), 0);
    std::vector<SerialPortInfo> ports =
        ListSerialPorts(root + "/dev", root + "/sys", root + "/proc");
    std::vector<std::string> opened;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            if (event->len > 0)
                opened.push_back(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_TRUE(opened.empty()) << "opened " << opened.front();
    // The tap asks the same before it opens a port, through a by-id link too.
    EXPECT_TRUE(IsKernelConsole(root + "/dev/ttyS0", root + "/sys"));
    EXPECT_FALSE(IsKernelConsole(root + "/dev/ttyS1", root + "/sys"));
    EXPECT_FALSE(
        IsKernelConsole(root + "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", root + "/sys"));

    // A ttyS device without a UART (type 0) is not a port.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].path, root + "/dev/ttyACM1");
    EXPECT_EQ(ports[0].inUse, "in use: locked by process 977");
    EXPECT_FALSE(ports[0].console);
    EXPECT_EQ(ports[1].path, root + "/dev/ttyS0");
    EXPECT_TRUE(ports[1].console);
    EXPECT_EQ(ports[1].inUse, "");
    EXPECT_EQ(ports[2].path, root + "/dev/ttyUSB0");
    EXPECT_EQ(ports[2].device, "driver ftdi_sio");
    EXPECT_EQ(ports[2].inUse, "in use by process 812 (minicom)");
    EXPECT_EQ(ports[2].byId,
              std::vector<std::string>{root + "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"});
    fs::remove_all(root);
}

TEST(SerialPorts, ThePortsActionNeedsNoPortAndGivesJson) {
    CliRun run = RunCliWith({"--json", "ports"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run.out;
    ASSERT_TRUE(result["ports"].is_array());
    for (const json& port : result["ports"]) {
        EXPECT_TRUE(port["console"].is_boolean()) << port;
        EXPECT_TRUE(port["in_use"].is_string()) << port;
    }
}

}  // namespace
