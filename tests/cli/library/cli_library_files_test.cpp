// The files the console writes and reads: a backup folder is never half old and half new (the
// real program killed with SIGKILL at several points of backup --force), nothing is written
// through a planted link, files are owner-only whatever the umask, a FIFO is refused and never
// waited on, a full disk is said for what it is; and identify and checkup search the whole
// library.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/library/backup_manifest.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/cli_program.h"

namespace {

using nlohmann::json;

mode_t ModeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

class CliFiles : public CliAgainstModule {
  protected:
    void SetUp() override {
        CliAgainstModule::SetUp();
        module->setLibrarySize(40);
        for (size_t page : {3, 4, 20})
            module->storePage(page, EnrolledTemplate(static_cast<uint32_t>(page)));
        victim = File("victim");
        WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
    }

    bool VictimUnchanged() const { return ReadFileBytes(victim) == sim::Bytes{'k', 'e', 'e', 'p'}; }

    std::string victim;
};

TEST_F(CliFiles, ALinkPlantedAtAnyNameTheConsoleWritesIsReplacedNeverWrittenThrough) {
    // The backup folder: its files and the folder it is built in.
    std::string backup = File("backup");
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    for (const char* name :
         {"slot-00003.tpl", "manifest.json", ".manifest.json.abcdef", "manifest.json.partial"}) {
        std::filesystem::remove(backup + "/" + name);
        std::filesystem::create_symlink(victim, backup + "/" + name);
    }
    // The names the console used to write at before it created every file fresh.
    std::filesystem::create_symlink(victim, File(".quorvel-write-check"));
    std::filesystem::create_directory(File("elsewhere"));
    std::filesystem::create_directory_symlink(File("elsewhere"), File(".backup.quorvel-new"));
    CliRun again = Run({"backup", backup, "--force"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(VictimUnchanged());
    EXPECT_TRUE(std::filesystem::is_empty(File("elsewhere")));
    EXPECT_EQ(ReadFileBytes(backup + "/slot-00003.tpl"), EnrolledTemplate(3));
    EXPECT_FALSE(std::filesystem::is_symlink(backup + "/manifest.json"));
    // A backup folder that is itself a link is refused.
    std::filesystem::create_directory_symlink(File("elsewhere"), File("linked"));
    CliRun linked = Run({"backup", File("linked")});
    EXPECT_EQ(linked.exitCode, 2);
    EXPECT_TRUE(Has(linked.err, "is a symbolic link")) << linked.err;

    // The checkup's report, the image files and a template.
    std::filesystem::create_directory(File("report"));
    for (const char* name : {"report.json", "report.html", "report.html.partial"})
        std::filesystem::create_symlink(victim, File(std::string("report/") + name));
    CliRun checkup = Run({"checkup", "--slot", "30", "--report", File("report")});
    EXPECT_EQ(checkup.exitCode, 0) << checkup.err;
    EXPECT_FALSE(std::filesystem::is_symlink(File("report/report.json")));
    for (const char* name : {"f.png", "f.raw", "t.tpl"})
        std::filesystem::create_symlink(victim, File(name));
    EXPECT_EQ(Run({"image", "--out", File("f.png"), "--raw", File("f.raw")}).exitCode, 0);
    EXPECT_EQ(Run({"enroll-template", "--out", File("t.tpl")}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(File("f.png")));
    EXPECT_EQ(ReadFileBytes(File("t.tpl")).size(), 512u);
    EXPECT_TRUE(VictimUnchanged());
}

// Where the system cannot exchange two folder names (Windows), a new backup goes in place by two
// renames: the old folder aside, the new one in. A run stopped between them leaves the folder
// missing and the previous backup whole beside it; the next run that takes the folder puts it back.
TEST_F(CliFiles, ABackupSetAsideByARunStoppedBetweenItsRenamesIsPutBack) {
    std::string backup = File("backup");
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    for (std::initializer_list<std::string> args :
         {std::initializer_list<std::string>{"restore", backup},
          std::initializer_list<std::string>{"backup", backup}}) {
        std::filesystem::rename(backup, File(".backup.quorvel-old"));
        CliRun run = Run(args);
        EXPECT_TRUE(Has(run.err, backup +
                                     " was missing: a run stopped while putting a new backup "
                                     "in place had set the previous one aside as " +
                                     File(".backup.quorvel-old") + "; it is back in " + backup))
            << run.err;
        // Back, and then taken as any backup is: slots 3, 4 and 20 are taken; a backup is
        // replaced only with --force.
        EXPECT_EQ(run.exitCode, *args.begin() == "restore" ? 1 : 2) << run.err;
        EXPECT_FALSE(std::filesystem::exists(File(".backup.quorvel-old")));
        BackupManifest manifest;
        std::vector<BackupTemplate> templates;
        std::string error;
        EXPECT_TRUE(ReadBackupFolder(backup, &manifest, &templates, &error)) << error;
        EXPECT_EQ(templates.size(), 3u);
    }
    // A first backup killed before it was put in place leaves only the folder beside: a restore
    // of the name says where it is and what completes it.
    std::filesystem::rename(backup, File(".first.quorvel-new"));
    CliRun restore = Run({"restore", File("first")});
    EXPECT_EQ(restore.exitCode, 2);
    EXPECT_TRUE(Has(restore.err, "a backup that stopped half-way lies in " +
                                     File(".first.quorvel-new") + ": backup " + File("first") +
                                     " --resume completes it"))
        << restore.err;
}

// A backup that stopped half-way waits beside its folder for --resume. A link planted at that
// name is never followed: the resume goes on from the folder itself.
TEST_F(CliFiles, ResumeNeverFollowsALinkPlantedBesideTheFolder) {
    std::string backup = File("backup");
    sim::Fault refusal;
    refusal.kind = sim::FaultKind::Code;
    refusal.command = 0x07;
    refusal.page = 4;
    refusal.times = 1000000;
    module->armFault(refusal);
    ASSERT_EQ(Run({"backup", backup}).exitCode, 1);
    module->clearFaults();
    std::filesystem::copy(backup, File("elsewhere"));
    sim::Bytes planted = ReadFileBytes(File("elsewhere/manifest.json"));
    std::filesystem::create_directory_symlink(File("elsewhere"), File(".backup.quorvel-new"));
    CliRun resumed = Run({"backup", backup, "--resume"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(Has(resumed.out, "resumed from " + backup)) << resumed.out;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(File("elsewhere")))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"manifest.json", "slot-00003.tpl", "slot-00020.tpl"}));
    EXPECT_EQ(ReadFileBytes(File("elsewhere/manifest.json")), planted);
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::string error;
    ASSERT_TRUE(ReadBackupFolder(backup, &manifest, &templates, &error)) << error;
    EXPECT_TRUE(manifest.complete);
    EXPECT_EQ(templates.size(), 3u);
}

TEST_F(CliFiles, FoldersAre0700AndFiles0600UnderUmask022) {
    mode_t old = umask(022);
    std::string backup = File("deep/er/backup");
    CliRun backupRun = Run({"backup", backup});
    CliRun checkup = Run({"checkup", "--slot", "30", "--report", File("made/report")});
    CliRun image = Run({"image", "--out", File("f.png"), "--raw", File("f.raw")});
    umask(old);
    ASSERT_EQ(backupRun.exitCode, 0) << backupRun.err;
    ASSERT_EQ(checkup.exitCode, 0) << checkup.err;
    ASSERT_EQ(image.exitCode, 0) << image.err;
    for (const std::string& folder :
         {File("deep"), File("deep/er"), backup, File("made"), File("made/report")})
        EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    for (const std::string& file :
         {backup + "/manifest.json", backup + "/slot-00003.tpl", File("made/report/report.json"),
          File("made/report/report.html"), File("f.png"), File("f.raw")})
        EXPECT_EQ(ModeOf(file), 0600u) << file;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(backup))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 4u) << "stale or temporary files in the backup";
}

TEST_F(CliFiles, AFifoIsRefusedWhereAFileIsReadAndNeverWaitedOn) {
    std::string backup = File("backup");
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    struct Case {
        std::string fifo;
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    } cases[] = {
        {backup + "/slot-00004.tpl", {"restore", backup, "--force"}, 2, "is a FIFO, not a regular"},
        {backup + "/manifest.json", {"restore", backup, "--force"}, 2, "is a FIFO, not a regular"},
        {File("a.tpl"), {"compare", File("a.tpl"), File("a.tpl")}, 2, "is a FIFO"},
        {File("out.png"), {"image", "--out", File("out.png")}, 2, "it is a FIFO"},
        {File("out.tpl"), {"enroll-template", "--out", File("out.tpl")}, 2, "it is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        std::filesystem::remove(c.fifo);
        ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0);
        module->clearReceivedFrames();
        CliRun run = Run(std::initializer_list<std::string>{});
        std::vector<std::string> all = {"--port", "3"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        run = RunCliWith(all);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Has(run.err, c.said)) << run.err;
        EXPECT_TRUE(Commands().empty()) << "sent before the refusal";
        std::filesystem::remove(c.fifo);
    }
    // A FIFO in a backup folder replaced whole, and at a report's name, is replaced, not opened.
    ASSERT_EQ(Run({"backup", backup, "--force"}).exitCode, 0);
    std::filesystem::remove(backup + "/slot-00003.tpl");
    ASSERT_EQ(mkfifo((backup + "/slot-00003.tpl").c_str(), 0600), 0);
    EXPECT_EQ(Run({"backup", backup, "--force"}).exitCode, 0);
    std::filesystem::create_directory(File("report"));
    ASSERT_EQ(mkfifo(File("report/report.json").c_str(), 0600), 0);
    EXPECT_EQ(Run({"checkup", "--slot", "30", "--report", File("report")}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(File("report/report.json")));
}

TEST_F(CliFiles, AFullDiskNamesTheReasonWhatWasSavedAndWhatTheFolderHolds) {
    // Room for one backup of slots 3, 4 and 20 (four files of a page each) and four pages more:
    // not for two.
    std::string disk = File("disk");
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=32k") != 0)
        GTEST_SKIP() << "no small file system to fill here (needs root and mount)";
    std::string backup = disk + "/backup";
    CliRun first = Run({"backup", backup});
    for (size_t page = 5; page < 10; ++page)
        module->storePage(page, EnrolledTemplate(static_cast<uint32_t>(page)));
    CliRun replaced = Run({"backup", backup, "--force"});
    CliRun fresh = Run({"backup", disk + "/other"});
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::string error;
    bool kept = ReadBackupFolder(backup, &manifest, &templates, &error);
    bool otherHolds = std::filesystem::exists(disk + "/other/manifest.json");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        names.push_back(entry.path().filename());
    umount2(disk.c_str(), MNT_DETACH);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    for (const CliRun& run : {replaced, fresh}) {
        EXPECT_EQ(run.exitCode, 7) << run.err;
        EXPECT_TRUE(Has(run.err, "No space left on device")) << run.err;
    }
    // The previous whole backup stays, and restores.
    EXPECT_TRUE(Has(replaced.err, "slots saved before it: 3-")) << replaced.err;
    EXPECT_TRUE(Has(replaced.err, backup + " still holds the previous whole backup"))
        << replaced.err;
    EXPECT_TRUE(kept) << error;
    EXPECT_TRUE(manifest.complete);
    EXPECT_EQ(templates.size(), 3u);
    // A new folder holds no backup, and says so.
    EXPECT_TRUE(Has(fresh.err, disk + "/other holds no backup")) << fresh.err;
    EXPECT_FALSE(otherHolds);
    EXPECT_EQ(names, std::vector<std::string>{"backup"}) << "something was left beside it";
}

TEST_F(CliFiles, IdentifyAndCheckupSearchTheWholeLibrary) {
    module->setLibrarySize(1000);
    module->storePage(999, EnrolledTemplate(1));
    CliRun identify = Run({"--json", "identify"});
    EXPECT_EQ(identify.exitCode, 0) << identify.out;
    EXPECT_TRUE(Has(identify.out, "\"slot\":999")) << identify.out;
    CliRun given = Run({"--json", "identify", "--library", "1000"});
    EXPECT_TRUE(Has(given.out, "\"slot\":999")) << given.out;
    CliRun tooFew = Run({"--json", "identify", "--library", "999"});
    EXPECT_EQ(tooFew.exitCode, 6) << tooFew.out;

    // A scratch slot past the end is refused before anything is enrolled, with the reason.
    CliRun past = Run({"checkup", "--slot", "1000", "--report", File("r0")});
    EXPECT_EQ(past.exitCode, 2);
    EXPECT_TRUE(Has(past.err,
                    "slot 1000 lies past the library's end (1000 pages, the module "
                    "answers 0x09 from page 1000 on)"))
        << past.err;
    CliRun givenSize =
        Run({"checkup", "--slot", "600", "--library", "500", "--report", File("r0")});
    EXPECT_EQ(givenSize.exitCode, 2);
    EXPECT_TRUE(Has(givenSize.err,
                    "slot 600 lies past the library's end (500 pages, as --library "
                    "gives)"))
        << givenSize.err;

    ASSERT_EQ(Run({"delete", "--slot", "999"}).exitCode, 0);
    for (std::initializer_list<std::string> args :
         {std::initializer_list<std::string>{"checkup", "--slot", "999", "--report", File("r1")},
          std::initializer_list<std::string>{"checkup", "--slot", "999", "--library", "1000",
                                             "--report", File("r2")}}) {
        CliRun checkup = Run(args);
        EXPECT_EQ(checkup.exitCode, 0) << checkup.err << checkup.out;
        EXPECT_TRUE(Has(checkup.out, "checkup passed")) << checkup.out;
    }
    EXPECT_FALSE(module->pageStored(999));
}

// The real program, killed with SIGKILL in the middle of backup --force against a module that
// sends at 115,200 baud: the folder always restores a whole library, the old one or the new one.
class CliKill : public CliAgainstModule {
  protected:
    pid_t Start(const std::vector<std::string>& args) {
        return StartCliProgram(module->devicePath(), args);
    }

    long Reads() const {
        std::vector<int> commands = Commands();
        return std::count(commands.begin(), commands.end(), 0x08);
    }

    // A killed program leaves its exclusive mark on the line, which refuses an ordinary user's
    // open until the module takes it off (root's open passes it).
    bool DeviceOpens() const {
        for (int wait = 0; wait < 400; ++wait) {
            int fd = open(module->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(CliKill, BackupForceKilledAtAnyPointLeavesTheOldWholeBackupOrTheNewOne) {
    sim::ServerOptions paced;
    paced.paceBaud = 115200;
    module = std::make_unique<sim::ModuleServer>(paced);
    ASSERT_TRUE(module->ok());
    // A small library: the kills land in the template streams, not in the loads of empty slots.
    module->setLibrarySize(16);
    std::vector<size_t> oldPages = {2, 10, 13};
    for (size_t page : oldPages)
        module->storePage(page, EnrolledTemplate(static_cast<uint32_t>(page)));
    std::string backup = File("backup");
    // The old backup, whole.
    pid_t first = Start({"backup", backup});
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The library changes: slot 10 holds another finger, 15 a new one.
    module->storePage(10, EnrolledTemplate(11));
    module->storePage(15, EnrolledTemplate(15));
    auto Holds = [&](const std::vector<BackupTemplate>& templates,
                     const std::vector<std::pair<size_t, uint32_t>>& expected) {
        if (templates.size() != expected.size())
            return false;
        for (size_t i = 0; i < expected.size(); ++i) {
            sim::Bytes bytes(templates[i].bytes, templates[i].bytes + TEMPLATE_SIZE);
            if (static_cast<size_t>(templates[i].slot) != expected[i].first ||
                bytes != EnrolledTemplate(expected[i].second))
                return false;
        }
        return true;
    };
    // Killed after this many template streams, and this many milliseconds after that: in the
    // reading, in the read-back, and around the sync and the renames at the end.
    struct Point {
        long reads;
        int afterMs;
    } points[] = {{1, 0}, {3, 40}, {5, 0}, {8, 0}, {8, 30}, {8, 90}, {8, 200}};
    int sawOld = 0;
    for (const Point& point : points) {
        SCOPED_TRACE(std::to_string(point.reads) + " reads + " + std::to_string(point.afterMs) +
                     " ms");
        module->clearReceivedFrames();
        pid_t pid = Start({"backup", backup, "--force"});
        ASSERT_GT(pid, 0);
        for (int wait = 0; wait < 2000 && Reads() < point.reads; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(point.afterMs));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        BackupManifest manifest;
        std::vector<BackupTemplate> templates;
        std::string error;
        ASSERT_TRUE(ReadBackupFolder(backup, &manifest, &templates, &error)) << error;
        EXPECT_TRUE(manifest.complete);
        bool isOld = Holds(templates, {{2, 2}, {10, 10}, {13, 13}});
        bool isNew = Holds(templates, {{2, 2}, {10, 11}, {13, 13}, {15, 15}});
        EXPECT_TRUE(isOld || isNew) << "half old, half new";
        sawOld += isOld;
        EXPECT_TRUE(DeviceOpens()) << "the mark of the killed program keeps the device locked";
    }
    EXPECT_GT(sawOld, 0) << "no kill landed before the end";
    // A run to the end replaces it, and leaves nothing beside it.
    module->clearReceivedFrames();
    pid_t last = Start({"backup", backup, "--force"});
    ASSERT_EQ(waitpid(last, &status, 0), last);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::string error;
    ASSERT_TRUE(ReadBackupFolder(backup, &manifest, &templates, &error)) << error;
    EXPECT_TRUE(Holds(templates, {{2, 2}, {10, 11}, {13, 13}, {15, 15}}));
    EXPECT_FALSE(std::filesystem::exists(File(".backup.quorvel-new")));
}

}  // namespace
