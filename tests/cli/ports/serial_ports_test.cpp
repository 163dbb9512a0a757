// The list of serial ports: what it finds in a tree of devices, and the ports action.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "cli/ports/serial_ports.h"
#include "tests/cli/cli_fixture.h"

namespace {

using nlohmann::json;

TEST(SerialPorts, ListsUsbAndAcmDevicesWithTheirDriverAndStableNames) {
    char pattern[] = "/tmp/quorvel-ports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    namespace fs = std::filesystem;
    fs::create_directories(root + "/dev/serial/by-id");
    fs::create_directories(root + "/sys/ttyUSB0/device");
    for (const char* name : {"ttyUSB0", "ttyACM1", "ttyS0", "tty0", "null"})
        WriteFileBytes(root + "/dev/" + name, {});
    fs::create_directory_symlink("/sys/bus/usb-serial/drivers/ftdi_sio",
                                 root + "/sys/ttyUSB0/device/driver");
    fs::create_symlink("../../ttyUSB0", root + "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    std::vector<SerialPortInfo> ports = ListSerialPorts(root + "/dev", root + "/sys");
    // A ttyS device that is not a UART (here a plain file) is not a port.
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].path, root + "/dev/ttyACM1");
    EXPECT_EQ(ports[0].device, "");
    EXPECT_EQ(ports[1].path, root + "/dev/ttyUSB0");
    EXPECT_EQ(ports[1].device, "driver ftdi_sio");
    EXPECT_EQ(ports[1].byId,
              std::vector<std::string>{root + "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"});
    fs::remove_all(root);
}

TEST(SerialPorts, ThePortsActionNeedsNoPortAndGivesJson) {
    CliRun run = RunCliWith({"--json", "ports"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run.out;
    EXPECT_TRUE(result["ports"].is_array());
}

}  // namespace
