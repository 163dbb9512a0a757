#pragma once
// The end-to-end rig: the real quorvel.exe under wine against the simulated module, driven by
// ui_driver.exe from beside it.
//
// Per test program (one test suite per run): the X display (a private Xvfb when there is no
// DISPLAY), the wine session (the Windows tree's own, or a throwaway one in another locale), and
// the driver. Per test: a scratch folder, the simulator on a pseudo-terminal mapped as COM3 of the
// prefix, and the console. Every process is ended by its own id and every file removed.
//
// The Windows tree passes its paths in the environment: QUORVEL_WINE_RUN, QUORVEL_WINEPREFIX,
// QUORVEL_CONSOLE, QUORVEL_UI_DRIVER, QUORVEL_SIM, QUORVEL_ARTIFACTS, QUORVEL_DIALOG_FONT (the
// registry file that gives the dialog's font a face with Chinese characters in any session);
// QUORVEL_E2E_SESSION_LANG asks for a throwaway wine session of that locale; QUORVEL_CLI names
// the native quorvel-cli, for the suites that put its tap between the console and the module,
// and QUORVEL_CLI_EXE the Windows one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/cli/sniff/listened_wire.h"
#include "tests/e2e/null_modem_cable.h"

// Control ids of the dialog, as the driver addresses them.
enum {
    MODULE_ENROLL_BUTTON = 1000,
    VERIFY_BUTTON = 1001,
    IDENTIFY_BUTTON = 1002,
    SLOT_FIELD = 1003,
    DELETE_BUTTON = 1004,
    ERASE_BUTTON = 1005,
    HOST_ENROLL_BUTTON = 1006,
    HOST_CAPTURE_BUTTON = 1007,
    COMPARE_BUTTON = 1008,
    STATUS_LINE = 1009,
    OPEN_BUTTON = 1010,
    CLOSE_BUTTON = 1011,
    PORT_FIELD = 1012,
    BAUD_FIELD = 1013,
    CLEAR_PASSWORD_BUTTON = 1014,
    SHOW_IMAGE_BOX = 1015,
    BAUD_57600_BUTTON = 1016,
    BAUD_115200_BUTTON = 1017,
};

// The handlers that talk to the module answer within this, short of a 16 s reply limit.
enum { COMMAND_LIMIT_MS = 8000 };
// A flow with the auto finger takes a handful of round trips; a time-out takes 19 quick ones.
enum { OPERATION_LIMIT_MS = 20000 };

class ConsoleRig : public ::testing::Test {
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulated module on COM3 with these extra options (--password, --silent, ...).
    void StartModule(const std::vector<std::string>& options = {});
    // Ends the simulator and waits until it is gone: the adapter is unplugged.
    void StopModule();
    // Sends the simulator SIGTERM; its exit code once it has ended (-1 if it did not).
    int EndModuleForItsCode();
    // What the simulator printed since its device line and until it has been quiet for quietMs.
    std::string ModuleOutput(int quietMs);
    // The simulator behind quorvel-cli's tap: the tap's pseudo-terminal is COM3, and the tap
    // records the line in CapturePath().
    void StartModuleBehindTap(const std::vector<std::string>& options = {});
    // The simulator behind the Windows quorvel-cli.exe's tap between two COM ports: the module on
    // COM4, the tap's host port COM5 cabled (null-modem) to COM3, which the console opens; the tap
    // records the line in CapturePath().
    void StartModuleBehindWindowsTap(const std::vector<std::string>& options = {});
    // Stops the tap with Ctrl-C (SIGINT; wine hands it to the Windows program as its console's
    // Ctrl-C); its exit code.
    int StopTap();
    // The simulator on a line that COM3 reaches, each direction copied to a port of its own (as
    // two receive-only adapters hear it): COM6 hears the host, COM7 the module. The Windows
    // quorvel-cli.exe's listener runs on them and records the line in CapturePath().
    void StartModuleHeardByWindowsListener(const std::vector<std::string>& options = {});
    // Stops the listener with Ctrl-C; its exit code.
    int StopListener();
    // The frames that crossed the listened line, in order, each "> HEX" or "< HEX".
    std::vector<std::string> CrossedFrames();
    std::string CapturePath() const { return scratch_ + "/session.pcapng"; }
    // Leaves the module's line as a terminal program would: XON/XOFF, hardware flow control and a
    // terminal's processing on the device that the console opens next. false when it cannot.
    bool LeaveFlowControlOnTheLine();
    // A control command to the simulator; its answer line.
    std::string Module(const std::string& command);
    // Every frame the module received so far, as uppercase hex bytes separated by spaces.
    std::vector<std::string> RecordedFrames() const;

    // Starts quorvel.exe and waits for its dialog.
    void StartConsole();
    // One driver command and its answer line.
    std::string Drive(const std::string& command);
    // A driver command that must answer "ok"; what follows "ok ".
    std::string Ok(const std::string& command);
    std::string Status() { return Ok("status"); }
    // Clicks a button; returns once the dialog has handled the click.
    void Click(int id) { Ok("click " + std::to_string(id)); }
    // Clicks a button; the status text that the click left.
    std::string ClickForStatus(int id) {
        Click(id);
        return Status();
    }
    // Posts a click and returns at once, while the handler may still run.
    void Press(int id) { Ok("press " + std::to_string(id)); }
    // Waits until the status line shows text; the status shown at the end.
    std::string WaitForStatus(const std::string& text, int limitMs = COMMAND_LIMIT_MS);
    // Opens the port: the login succeeds with the all-zero password.
    void OpenAndLogIn() { ASSERT_EQ(ClickForStatus(OPEN_BUTTON), "连接设备成功0"); }
    // Runs a button from a marked status line and waits for the text it should end with.
    std::string RunButton(int button, const std::string& expected) {
        Ok("set 1009 -");
        Press(button);
        return WaitForStatus(expected, OPERATION_LIMIT_MS);
    }
    // How many open descriptors, in any process, name the simulator's pseudo-terminal: the
    // simulator's own, plus those of the port while the console has it open.
    int PortHolders() const;
    // The console's exit code once it has ended within limitMs, else -1.
    int ConsoleExitCode(int limitMs);

    // Saves the dialog's client area under the artefact folder and prints the path.
    std::string Screenshot(const std::string& name);

    // The path as the wine session sees it (drive Z: is the root).
    static std::string WindowsPath(const std::string& path);
    static std::string ConsolePath();

  private:
    void StartSimulatorAt(const std::string& link, const std::vector<std::string>& options);
    // Waits until the tap or the listener says it runs, in its error file.
    void WaitUntilRunning(ChildProcess& tool, const std::string& errorFile);

    std::string scratch_;
    std::string record_;
    std::string device_;
    std::unique_ptr<ChildProcess> module_;
    std::unique_ptr<ChildProcess> tap_;
    std::unique_ptr<NullModemCable> cable_;
    std::unique_ptr<ListenedWire> wire_;
    std::unique_ptr<ChildProcess> listener_;
    std::unique_ptr<ChildProcess> console_;
};
