/*
 * Implements the ConsoleRig fixture. Suite setup checks the environment, starts a virtual X
 * display, picks or creates a wine session, imports the font registry file and starts the UI
 * driver; these live in file-scope globals that every test of the suite shares. Each test gets a
 * scratch folder, starts the simulator (directly, behind a native or Windows tap, or heard by a
 * listener) and the console, and talks to the driver and the simulator one line at a time. A
 * non-empty suiteProblem, set during suite setup, makes every test's SetUp fail with that text.
 * TearDown ends console, tap, cable, listener, wire and module in that order, prints the logs on
 * failure and removes the scratch folder.
 */
#include "tests/e2e/console_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>

#include "tests/e2e/virtual_display.h"
#include "tests/support/left_line_settings.h"

namespace {

namespace fs = std::filesystem;

// What starts a Windows program in the session, and the environment it needs.
struct WineSession {
    // Either the QUORVEL_WINE_RUN program or plain "wine" for a throwaway session; every Windows
    // program is started as its first argument.
    std::string launcher;
    std::string prefix;
    std::map<std::string, std::string> environment;
    // True only while a prefix made by StartOwnSession exists, so EndOwnSession never touches the
    // Windows tree's own prefix.
    bool own = false;
};

// Shared by all tests of the suite; suiteProblem stays empty when suite setup succeeded.
std::unique_ptr<VirtualDisplay> display;
WineSession session;
std::unique_ptr<ChildProcess> driver;
std::string suiteProblem;

// An unset variable and an empty one both come back empty, so callers test empty() for both.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs a command in the session to its end; its exit code, or -1.
int RunInSession(const std::vector<std::string>& arguments, int limitMs) {
    ChildProcess::Options options;
    options.arguments = arguments;
    options.extra = session.environment;
    options.outputFile = "/dev/null";
    ChildProcess command(options);
    // A negative code means the limit passed; the command is then ended with a two-second grace.
    int code = command.Wait(limitMs);
    if (code < 0)
        command.End(2000);
    return code;
}

// A throwaway prefix whose session runs in another locale: a running wineserver keeps the locale
// it started with, so the Windows tree's own session cannot switch.
bool StartOwnSession(const std::string& language) {
    // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
    char folder[] = "/tmp/quorvel-e2e-wine-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    session.own = true;
    session.prefix = folder;
    session.launcher = "wine";
    session.environment = {{"WINEPREFIX", session.prefix},
                           {"WINEDEBUG", "-all"},
                           {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                           {"WINEARCH", "win64"},
                           {"LANG", language},
                           {"LC_ALL", language}};
    // The first program run in a new prefix builds it, which can take minutes; hence the
    // three-minute limit.
    if (RunInSession({"wine", "cmd", "/c", "exit"}, 180000) != 0)
        return false;
    // Keep the wineserver up between the programs of the run (it answers 2 when it is already up).
    RunInSession({"wineserver", "-p"}, 10000);
    return true;
}

void EndOwnSession() {
    if (!session.own)
        return;
    // The server is killed before the prefix is removed, so nothing still holds files in it.
    RunInSession({"wineserver", "-k"}, 20000);
    std::error_code ignored;
    fs::remove_all(session.prefix, ignored);
    session.own = false;
}

// Starts the driver once the session's desktop can show windows. A desktop that a program without
// a display started (the session's own start, say) lingers a moment after its last program ends;
// a program that joins it meanwhile finds no display driver, so wait until it has gone.
bool StartDriver() {
    // The session's wineserver outlives the program that started it and keeps that program's
    // output: start it here, writing nowhere, unless it is up already (then it answers 2).
    ChildProcess::Options server;
    server.arguments = {"wineserver", "-p"};
    server.extra = {{"WINEPREFIX", session.prefix}};
    server.outputFile = "/dev/null";
    // The exit code is ignored since 2 (already up) is as good as a fresh start.
    ChildProcess(server).Wait(10000);

    // Up to 30 attempts; a failed one ends that driver, waits a second for the lingering desktop
    // to go, and tries again.
    for (int attempt = 0; attempt < 30; ++attempt) {
        ChildProcess::Options options;
        options.arguments = {session.launcher, Environment("QUORVEL_UI_DRIVER")};
        options.extra = session.environment;
        // A wineserver that the driver happens to start keeps its standard error, and dumps its
        // state there when the simulator's pseudo-terminal hangs up: keep that out of the answers.
        options.errorFile = "/dev/null";
        driver = std::make_unique<ChildProcess>(options);
        std::string answer;
        // Only the exact answer "ok" to "display" counts as a desktop that can show windows.
        if (driver->WriteLine("display") && driver->ReadLine(&answer, 60000) && answer == "ok")
            return true;
        // Asked to quit first, then forced after five seconds.
        driver->WriteLine("quit");
        if (driver->Wait(5000) < 0)
            driver->End(2000);
        driver.reset();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

// Gives "Suite.Test", used as the screenshot name; it needs a test to be running.
std::string TestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

void ConsoleRig::SetUpTestSuite() {
    // Cleared so the result of an earlier suite in the same program does not carry over.
    suiteProblem.clear();
    for (const char* name :
         {"QUORVEL_WINE_RUN", "QUORVEL_WINEPREFIX", "QUORVEL_CONSOLE", "QUORVEL_UI_DRIVER",
          "QUORVEL_SIM", "QUORVEL_ARTIFACTS", "QUORVEL_DIALOG_FONT"}) {
        if (Environment(name).empty())
            suiteProblem += std::string(name) + " is not set; ";
    }
    if (!suiteProblem.empty())
        return;
    // Only these four name files that must exist; the artefact folder is created below instead.
    for (const char* name :
         {"QUORVEL_CONSOLE", "QUORVEL_UI_DRIVER", "QUORVEL_SIM", "QUORVEL_DIALOG_FONT"}) {
        if (!fs::exists(Environment(name)))
            suiteProblem += Environment(name) + " is missing; ";
    }
    if (!suiteProblem.empty())
        return;

    display = std::make_unique<VirtualDisplay>();
    if (!display->ok()) {
        suiteProblem = "no X display could be started";
        return;
    }
    // A language asks for a throwaway session in that locale; otherwise the tree's session runs in
    // en_US.UTF-8.
    std::string language = Environment("QUORVEL_E2E_SESSION_LANG");
    if (!language.empty()) {
        if (!StartOwnSession(language)) {
            suiteProblem = "the wine session for " + language + " did not start";
            return;
        }
    } else {
        session.launcher = Environment("QUORVEL_WINE_RUN");
        session.prefix = Environment("QUORVEL_WINEPREFIX");
        session.environment = {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}};
    }
    // Added after either branch, so both kinds of session draw on the virtual display.
    session.environment["DISPLAY"] = display->name();
    fs::create_directories(Environment("QUORVEL_ARTIFACTS"));
    // As on a fresh machine: outside a Chinese session the dialog's font reaches a face with
    // Chinese characters only through this substitution.
    if (RunInSession(
            {session.launcher, "reg", "import", WindowsPath(Environment("QUORVEL_DIALOG_FONT"))},
            60000) != 0) {
        suiteProblem = "the dialog's font substitution could not be set";
        return;
    }

    std::string answer;
    if (!StartDriver()) {
        suiteProblem = "no desktop with a display in the wine session";
        return;
    }
    // The answer is "ok <code page>"; substr(3) drops the "ok ".
    driver->WriteLine("acp");
    driver->ReadLine(&answer, 10000);
    std::cout << "wine session " << session.prefix << ", ANSI code page " << answer.substr(3)
              << ", display " << display->name() << std::endl;
}

// The driver is ended before the session's wineserver is killed, and the display last.
void ConsoleRig::TearDownTestSuite() {
    if (driver) {
        driver->WriteLine("quit");
        if (driver->Wait(5000) < 0)
            driver->End(2000);
        driver.reset();
    }
    EndOwnSession();
    display.reset();
}

void ConsoleRig::SetUp() {
    // The ASSERT stops each test at once and reports why suite setup failed.
    ASSERT_TRUE(suiteProblem.empty()) << suiteProblem;
    char folder[] = "/tmp/quorvel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    scratch_ = folder;
    // Passed to the simulator as --record; RecordedFrames reads it back.
    record_ = scratch_ + "/frames.txt";
}

void ConsoleRig::TearDown() {
    if (console_) {
        // Wait(0) < 0 means the console still runs: the screenshot is taken first so the state the
        // test left is kept, then the driver ends it, with a forced end as fallback.
        if (console_->Wait(0) < 0) {
            Screenshot(TestName());
            Drive("end 2");
            if (console_->Wait(5000) < 0)
                console_->End(2000);
        }
        console_.reset();
    }
    if (tap_) {
        tap_->End(3000);
        tap_.reset();
    }
    // Destroyed after the tap has stopped, since the tap holds one of the cable's ends.
    cable_.reset();
    if (listener_) {
        listener_->End(3000);
        listener_.reset();
    }
    // The rig made COM3, COM6 and COM7 itself for the listened wire, so it removes those links
    // here.
    if (wire_) {
        wire_.reset();
        for (const char* com : {"com3", "com6", "com7"}) {
            std::error_code ignored;
            if (fs::is_symlink(session.prefix + "/dosdevices/" + com))
                fs::remove(session.prefix + "/dosdevices/" + com, ignored);
        }
    }
    if (module_) {
        module_->End(3000);
        module_.reset();
        // The simulator and the cable remove their COM links as they end.
        for (const char* com : {"com3", "com4", "com5"})
            EXPECT_FALSE(fs::is_symlink(session.prefix + "/dosdevices/" + com)) << com;
    }
    // Logs are printed only for a failed test; the tap and listener files only when they were
    // made.
    if (HasFailure()) {
        std::ifstream log(scratch_ + "/console.log");
        std::cout << "console output:\n" << log.rdbuf() << std::endl;
        std::ifstream tapLog(scratch_ + "/tap.err");
        if (tapLog)
            std::cout << "tap:\n" << tapLog.rdbuf() << std::endl;
        std::ifstream listenerLog(scratch_ + "/listener.err");
        if (listenerLog)
            std::cout << "listener:\n" << listenerLog.rdbuf() << std::endl;
    }
    std::error_code ignored;
    // Guarded so a SetUp that failed before naming the folder never passes an empty path to
    // remove_all.
    if (!scratch_.empty())
        fs::remove_all(scratch_, ignored);
}

namespace {

// COM<number> of the session's prefix, free: wine maps COM3 to /dev/ttyS2 where that exists, and
// the simulator and the tap take only a free path.
std::string FreeCom(int number) {
    // For 4 this is the prefix's dosdevices/com4; only a link into /dev/ttyS is removed, any other
    // link is kept.
    std::string com = session.prefix + "/dosdevices/com" + std::to_string(number);
    std::error_code ignored;
    // A missing link reads as an empty path, so nothing is removed.
    if (fs::read_symlink(com, ignored).string().rfind("/dev/ttyS", 0) == 0)
        fs::remove(com, ignored);
    return com;
}

std::string FreeCom3() {
    return FreeCom(3);
}

}  // namespace

void ConsoleRig::StartModule(const std::vector<std::string>& options) {
    StartSimulatorAt(FreeCom3(), options);
}

void ConsoleRig::StartSimulatorAt(const std::string& link,
                                  const std::vector<std::string>& options) {
    ChildProcess::Options start;
    // Captures are instant and every rate is heard: the suites time the dialog, not the module,
    // and some switch the module's rate while the dialog stays at its own.
    start.arguments = {Environment("QUORVEL_SIM"), "--link", link,        "--record", record_,
                       "--capture-time",           "0",      "--any-rate"};
    start.arguments.insert(start.arguments.end(), options.begin(), options.end());
    module_ = std::make_unique<ChildProcess>(start);
    std::string line;
    // The simulator's first line must be "device <path>"; the seven characters of "device " are
    // dropped and the pseudo-terminal's path kept in device_. A failed ASSERT leaves device_
    // empty, which the tap and listener variants check.
    ASSERT_TRUE(module_->ReadLine(&line, 10000)) << "the simulator did not start";
    ASSERT_EQ(line.rfind("device ", 0), 0u) << line;
    device_ = line.substr(7);
}

bool ConsoleRig::LeaveFlowControlOnTheLine() {
    // O_NONBLOCK keeps the open from waiting on the line, O_NOCTTY keeps the device from becoming
    // this process's controlling terminal.
    int line = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line < 0)
        return false;
    bool left = left_line_settings::LeaveOn(line);
    close(line);
    return left;
}

void ConsoleRig::StopModule() {
    if (module_)
        module_->End(2000);
    module_.reset();
}

int ConsoleRig::EndModuleForItsCode() {
    if (!module_)
        return -1;
    // SIGTERM lets the simulator exit through its own handling, so its exit code can be read
    // within five seconds.
    kill(module_->pid(), SIGTERM);
    return module_->Wait(5000);
}

std::string ConsoleRig::ModuleOutput(int quietMs) {
    std::string text;
    // Reads until a line fails to arrive within quietMs or the output ends.
    for (std::string line; module_ && module_->ReadLine(&line, quietMs);)
        text += line + "\n";
    return text;
}

void ConsoleRig::StartModuleBehindTap(const std::vector<std::string>& options) {
    ASSERT_FALSE(Environment("QUORVEL_CLI").empty()) << "QUORVEL_CLI is not set";
    // The simulator's own link lies beside the scratch files; the tap takes COM3.
    StartSimulatorAt(scratch_ + "/module", options);
    ASSERT_FALSE(device_.empty());
    ChildProcess::Options start;
    // The native tool opens the simulator's pseudo-terminal directly.
    start.arguments = {Environment("QUORVEL_CLI"),
                       "--port",
                       device_,
                       "--pcap",
                       CapturePath(),
                       "tap",
                       "--link",
                       FreeCom3()};
    start.outputFile = scratch_ + "/tap.out";
    start.errorFile = scratch_ + "/tap.err";
    tap_ = std::make_unique<ChildProcess>(start);
    WaitUntilRunning(*tap_, start.errorFile);
}

void ConsoleRig::StartModuleBehindWindowsTap(const std::vector<std::string>& options) {
    ASSERT_FALSE(Environment("QUORVEL_CLI_EXE").empty()) << "QUORVEL_CLI_EXE is not set";
    // The Windows tool addresses COM ports by number: 4 reaches the module, 5 is the cable's far
    // end from COM3.
    StartSimulatorAt(FreeCom(4), options);
    ASSERT_FALSE(device_.empty());
    cable_ = std::make_unique<NullModemCable>(FreeCom(3), FreeCom(5));
    ASSERT_TRUE(cable_->ok()) << "the null-modem cable between COM3 and COM5 was not made";
    ChildProcess::Options start;
    start.arguments = {session.launcher,
                       Environment("QUORVEL_CLI_EXE"),
                       "--port",
                       "4",
                       "--pcap",
                       WindowsPath(CapturePath()),
                       "tap",
                       "--link",
                       "5"};
    start.extra = session.environment;
    start.outputFile = scratch_ + "/tap.out";
    start.errorFile = scratch_ + "/tap.err";
    tap_ = std::make_unique<ChildProcess>(start);
    WaitUntilRunning(*tap_, start.errorFile);
}

void ConsoleRig::StartModuleHeardByWindowsListener(const std::vector<std::string>& options) {
    ASSERT_FALSE(Environment("QUORVEL_CLI_EXE").empty()) << "QUORVEL_CLI_EXE is not set";
    StartSimulatorAt(scratch_ + "/module", options);
    ASSERT_FALSE(device_.empty());
    wire_ = std::make_unique<ListenedWire>(device_);
    ASSERT_TRUE(wire_->ok()) << "the listened line was not made";
    // Each of COM3, COM6 and COM7 is cleared and pointed at one of the wire's paths; a failed link
    // fails the test naming it.
    for (const auto& [com, path] : {std::pair<int, std::string>{3, wire_->hostPath()},
                                    {6, wire_->hostRxPath()},
                                    {7, wire_->moduleRxPath()}}) {
        std::string link = FreeCom(com);
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::create_symlink(path, link, ignored);
        ASSERT_FALSE(ignored) << link;
    }
    ChildProcess::Options start;
    start.arguments = {session.launcher,
                       Environment("QUORVEL_CLI_EXE"),
                       "--baud",
                       "57600",
                       "--pcap",
                       WindowsPath(CapturePath()),
                       "sniff",
                       "--host-rx",
                       "6",
                       "--module-rx",
                       "7"};
    start.extra = session.environment;
    start.outputFile = scratch_ + "/listener.out";
    start.errorFile = scratch_ + "/listener.err";
    listener_ = std::make_unique<ChildProcess>(start);
    WaitUntilRunning(*listener_, start.errorFile);
}

int ConsoleRig::StopListener() {
    if (!listener_)
        return -1;
    // What crossed last reaches the listener before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // SIGINT reaches the Windows program as its console's Ctrl-C.
    kill(listener_->pid(), SIGINT);
    int code = listener_->Wait(10000);
    listener_.reset();
    return code;
}

std::vector<std::string> ConsoleRig::CrossedFrames() {
    std::vector<std::string> frames;
    if (!wire_)
        return frames;
    // The wire's bytes cut at each frame's Length, per direction, in the order they crossed.
    std::vector<uint8_t> pending[3];
    for (const CrossedBytes& crossed : wire_->crossed()) {
        std::vector<uint8_t>& side = pending[crossed.from];
        side.insert(side.end(), crossed.bytes.begin(), crossed.bytes.end());
        // A frame is 9 bytes plus the big-endian length in bytes 7 and 8; with 00 03 there it is
        // 12 bytes. Whole frames are cut off as they complete and a partial tail waits for later
        // chunks.
        while (side.size() >= 9 && side.size() >= 9u + (side[7] << 8 | side[8])) {
            size_t length = 9u + (side[7] << 8 | side[8]);
            // Each byte follows a space, as in "> 01 02 ...".
            std::string text = crossed.from == HOST_TO_MODULE ? ">" : "<";
            for (size_t i = 0; i < length; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", side[i]);
                text += hex;
            }
            frames.push_back(text);
            side.erase(side.begin(), side.begin() + static_cast<long>(length));
        }
    }
    return frames;
}

void ConsoleRig::WaitUntilRunning(ChildProcess& tool, const std::string& errorFile) {
    // Under wine a program takes a few seconds to start.
    for (int wait = 0; wait < 1500; ++wait) {
        std::ifstream said(errorFile);
        std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        // The whole error file is reread each pass; the phrase "Ctrl-C ends it" marks a running
        // tool.
        if (text.find("Ctrl-C ends it") != std::string::npos)
            return;
        // FAIL returns only from this helper; the caller's next step still runs.
        if (tool.Wait(0) >= 0)
            FAIL() << "it ended: " << text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "it did not start: " << errorFile;
}

int ConsoleRig::StopTap() {
    if (!tap_)
        return -1;
    kill(tap_->pid(), SIGINT);
    int code = tap_->Wait(5000);
    tap_.reset();
    return code;
}

std::string ConsoleRig::Module(const std::string& command) {
    std::string answer;
    // Any failure yields an "error:" answer instead of an empty one, so comparisons fail visibly.
    if (!module_ || !module_->WriteLine(command) || !module_->ReadLine(&answer, 5000))
        return "error: no answer from the simulator";
    return answer;
}

std::vector<std::string> ConsoleRig::RecordedFrames() const {
    std::vector<std::string> frames;
    // Reread on each call; a missing record file gives no frames.
    std::ifstream record(record_);
    for (std::string line; std::getline(record, line);)
        frames.push_back(line);
    return frames;
}

void ConsoleRig::StartConsole() {
    ChildProcess::Options start;
    start.arguments = {session.launcher, ConsolePath()};
    start.extra = session.environment;
    start.outputFile = scratch_ + "/console.log";
    console_ = std::make_unique<ChildProcess>(start);
    ASSERT_TRUE(console_->started());
    // The driver waits up to 30 seconds for the dialog's window.
    ASSERT_EQ(Drive("wait-window 30000"), "ok") << "the dialog did not appear";
}

std::string ConsoleRig::Drive(const std::string& command) {
    std::string answer;
    // Every driver command is allowed 30 seconds to answer.
    if (!driver || !driver->WriteLine(command) || !driver->ReadLine(&answer, 30000))
        return "error: no answer from the driver to " + command;
    return answer;
}

std::string ConsoleRig::Ok(const std::string& command) {
    std::string answer = Drive(command);
    // An answer not starting with "ok" adds a failure but still returns; "ok 107 108" gives "107
    // 108" and a bare "ok" gives "".
    EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << " -> " << answer;
    return answer.size() > 3 ? answer.substr(3) : "";
}

std::string ConsoleRig::WaitForStatus(const std::string& text, int limitMs) {
    std::string answer = Drive("wait-status " + text + " " + std::to_string(limitMs));
    // A met wait and a timed-out one both yield the status shown, so the caller compares that; any
    // other answer comes back whole.
    for (const std::string& lead : {std::string("ok "), std::string("error timeout ")}) {
        if (answer.rfind(lead, 0) == 0)
            return answer.substr(lead.size());
    }
    return answer;
}

int ConsoleRig::PortHolders() const {
    // Processes come and go while we look: every step takes an error code instead of throwing.
    int holders = 0;
    std::error_code error;
    // Entries of /proc without an fd folder, or ending meanwhile, set the inner error and are
    // skipped; descriptors of this test program count too.
    for (fs::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator descriptor(process->path() / "fd", inner);
             !inner && descriptor != end; descriptor.increment(inner)) {
            std::error_code unreadable;
            if (fs::read_symlink(descriptor->path(), unreadable).string() == device_)
                ++holders;
        }
    }
    return holders;
}

int ConsoleRig::ConsoleExitCode(int limitMs) {
    // -1 when no console was started, as when it did not end in time.
    return console_ ? console_->Wait(limitMs) : -1;
}

std::string ConsoleRig::Screenshot(const std::string& name) {
    // Made absolute because WindowsPath only prefixes Z:, so a relative path would not name the
    // file under wine; "" when the driver does not answer ok.
    std::string path =
        fs::absolute(Environment("QUORVEL_ARTIFACTS")).string() + "/" + name + ".png";
    std::string answer = Drive("screenshot " + WindowsPath(path));
    if (answer.rfind("ok", 0) != 0)
        return "";
    std::cout << "screenshot: " << path << std::endl;
    return path;
}

std::string ConsoleRig::WindowsPath(const std::string& path) {
    // "/tmp/x/a.png" becomes "Z:\tmp\x\a.png".
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

std::string ConsoleRig::ConsolePath() {
    return Environment("QUORVEL_CONSOLE");
}
