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
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/files/cli_files.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/backup_placement.h"
#include "cli/library/sha256.h"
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

// What a run stopped while putting a new backup in place can leave, made by hand: each state is
// finished by the next run, or by the one command its messages name, and a previous backup set
// aside is never removed unless the folder holds the backup that replaced it.
TEST_F(CliFiles, AStoppedPlacementIsFinishedAndASetAsideBackupIsNeverRemovedOtherwise) {
    std::string backup = File("backup");
    std::string staging = File(".backup.quorvel-new");
    std::string aside = File(".backup.quorvel-old");
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    std::filesystem::copy(backup, File("old"));
    module->storePage(5, EnrolledTemplate(5));
    ASSERT_EQ(Run({"backup", backup, "--force"}).exitCode, 0);
    std::filesystem::copy(backup, File("new"));
    // The mark a placement leaves in the folder it replaces: the new manifest's SHA-256.
    auto Mark = [&](const std::string& folder, const std::string& replacedBy) {
        sim::Bytes manifest = ReadFileBytes(replacedBy + "/manifest.json");
        std::string hash = Sha256Hex(manifest.data(), manifest.size()) + "\n";
        WriteFileBytes(folder + "/.quorvel-replaced", sim::Bytes(hash.begin(), hash.end()));
    };
    auto Lay = [&](const std::string& what, const std::string& where) {
        std::filesystem::remove_all(where);
        std::filesystem::copy(File(what), where);
    };
    auto Slots = [&](const std::string& folder) {
        BackupManifest manifest;
        std::vector<BackupTemplate> templates;
        std::string error;
        std::vector<int> slots;
        if (ReadBackupFolder(folder, &manifest, &templates, &error))
            for (const BackupTemplate& item : templates)
                slots.push_back(item.slot);
        return slots;
    };
    const std::vector<int> oldSlots = {3, 4, 20};
    const std::vector<int> newSlots = {3, 4, 5, 20};

    // Exchanged, the old one not yet removed: it lies at the staging name, marked. Any run of the
    // folder removes it.
    Lay("new", backup);
    Lay("old", staging);
    Mark(staging, backup);
    CliRun again = Run({"backup", backup});
    EXPECT_EQ(again.exitCode, 2) << again.err;
    EXPECT_TRUE(Has(again.err, "removed " + staging + ", the previous backup")) << again.err;
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_EQ(Slots(backup), newSlots);

    // Marked, not yet exchanged: restore says a newer one waits, and --resume puts it in place
    // (the mark stands for the --force of the stopped run).
    Lay("old", backup);
    Lay("new", staging);
    Mark(backup, staging);
    CliRun restore = Run({"restore", backup});
    EXPECT_TRUE(Has(restore.err, "a newer backup of " + backup + " waits whole in " + staging +
                                     " (a run stopped before it was put in place): backup " +
                                     backup + " --resume puts it in place"))
        << restore.err;
    CliRun plain = Run({"backup", backup});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_TRUE(Has(plain.err, "backup " + backup + " --resume --force completes it")) << plain.err;
    CliRun placed = Run({"backup", backup, "--resume"});
    EXPECT_EQ(placed.exitCode, 0) << placed.err;
    EXPECT_TRUE(Has(placed.out, "put the whole backup of 4 templates")) << placed.out;
    EXPECT_EQ(Slots(backup), newSlots);
    EXPECT_FALSE(std::filesystem::exists(staging));

    // By two renames (a system without the exchange), stopped between them: the folder is missing,
    // the old one aside carries the mark of the one beside. It is put back first.
    Lay("old", aside);
    Mark(aside, File("new"));
    std::filesystem::remove_all(backup);
    Lay("new", staging);
    restore = Run({"restore", backup});
    EXPECT_TRUE(Has(restore.err, backup + " was missing")) << restore.err;
    EXPECT_EQ(Slots(backup), oldSlots);
    EXPECT_EQ(Run({"backup", backup, "--resume"}).exitCode, 0);
    EXPECT_EQ(Slots(backup), newSlots);

    // Stopped after both renames: the old one aside carries the mark of the folder's backup, and
    // goes; a new backup then goes in place by two renames as well.
    Lay("old", aside);
    Mark(aside, backup);
    AllowFolderExchange(false);
    CliRun forced = Run({"backup", backup, "--force"});
    AllowFolderExchange(true);
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(Has(forced.err, "removed " + aside)) << forced.err;
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(Slots(backup), newSlots);

    // The folder made again by hand while the previous backup lay aside: that backup is the only
    // copy, and no run removes it, with --force or without.
    Lay("old", aside);
    Mark(aside, File("new"));
    std::filesystem::remove_all(backup);
    std::filesystem::create_directory(backup);
    AllowFolderExchange(false);
    for (std::initializer_list<std::string> args :
         {std::initializer_list<std::string>{"backup", backup},
          std::initializer_list<std::string>{"backup", backup, "--force"}}) {
        CliRun refused = Run(args);
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_TRUE(
            Has(refused.err, "a previous backup of " + backup + " lies set aside in " + aside))
            << refused.err;
    }
    AllowFolderExchange(true);
    EXPECT_EQ(Slots(aside), oldSlots);
}

// backup --force replaces a folder only with a whole backup, or with one that holds every slot the
// folder held intact: a damaged file or a manifest of another format does not make the folder's
// other slots worthless.
TEST_F(CliFiles, ForceNeverReplacesABackupWithOneThatLacksASlotItHeldIntact) {
    std::string backup = File("backup");
    sim::Fault refusal;
    refusal.kind = sim::FaultKind::Code;
    refusal.command = 0x07;
    refusal.page = 4;
    refusal.times = 1000000;
    struct Case {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"a bit flipped in another slot's file",
         [&] {
             sim::Bytes bytes = ReadFileBytes(backup + "/slot-00020.tpl");
             bytes[7] ^= 0x10;
             WriteFileBytes(backup + "/slot-00020.tpl", bytes);
         }},
        {"a manifest of another format version",
         [&] {
             json manifest = json::parse(ReadFileText(backup + "/manifest.json"));
             manifest["format_version"] = 0;
             std::string text = manifest.dump();
             WriteFileBytes(backup + "/manifest.json", sim::Bytes(text.begin(), text.end()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module->clearFaults();
        std::filesystem::remove_all(backup);
        std::filesystem::remove_all(File(".backup.quorvel-new"));
        ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
        c.spoil();
        // Slot 4 can no longer be read: the folder's copy is the only good one.
        module->armFault(refusal);
        CliRun forced = Run({"backup", backup, "--force"});
        EXPECT_EQ(forced.exitCode, 1) << forced.out << forced.err;
        EXPECT_TRUE(Has(forced.out, "and the new one lacks slot 4 of it")) << forced.out;
        EXPECT_EQ(ReadFileBytes(backup + "/slot-00004.tpl"), EnrolledTemplate(4))
            << "the only good copy of slot 4 was lost";
        // Once the module answers again, --resume completes the new one and puts it in place.
        module->clearFaults();
        CliRun resumed = Run({"backup", backup, "--resume", "--force"});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        BackupManifest manifest;
        std::vector<BackupTemplate> templates;
        std::string error;
        EXPECT_TRUE(ReadBackupFolder(backup, &manifest, &templates, &error)) << error;
        EXPECT_TRUE(manifest.complete);
        EXPECT_EQ(templates.size(), 3u);
    }
}

// A name as long as the system allows leaves no room for the temporary name beside it ("." and
// ".XXXXXX", ".quorvel-new"): the temporary name is shortened, never the name refused.
TEST_F(CliFiles, ANameTooLongForItsTemporaryNameIsStillWritten) {
    std::string image = File(std::string(251, 'i') + ".raw");
    std::string capture = File(std::string(248, 'c') + ".pcapng");
    std::string backup = File(std::string(250, 'b'));
    CliRun raw = Run({"--pcap", capture, "image", "--raw", image});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(ReadFileBytes(image).size(), 36864u);
    EXPECT_GT(ReadFileBytes(capture).size(), 0u);
    CliRun first = Run({"backup", backup});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    CliRun again = Run({"backup", backup, "--force"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadFileBytes(backup + "/slot-00003.tpl"), EnrolledTemplate(3));
    // Nothing is left beside them.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {LastNameOf(backup), LastNameOf(capture), LastNameOf(image),
                                         "victim"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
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

// A backup stopped half-way waits beside its folder with two templates; the disk is full when
// --resume goes on. Its staging folder, the only place those templates are kept, stays as its
// manifest was last written, and the message says so and what completes it.
TEST_F(CliFiles, AResumeOnAFullDiskKeepsTheBackupBesideTheFolderWithItsLastManifest) {
    std::string disk = File("disk");
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small file system to fill here (needs root and mount)";
    std::string backup = disk + "/backup";
    std::string staging = disk + "/.backup.quorvel-new";
    CliRun first = Run({"backup", backup});
    // What a run killed after slots 3 and 4 leaves: their files, listed, and slot 20 unread.
    std::filesystem::rename(backup, staging);
    json manifest = json::parse(ReadFileText(staging + "/manifest.json"));
    manifest["complete"] = false;
    manifest["unread"] = json::parse("[[20, 20]]");
    manifest["unreadable"] = json::array();
    manifest["slots"].erase(2);
    std::string text = manifest.dump(2);
    WriteFileBytes(staging + "/manifest.json", sim::Bytes(text.begin(), text.end()));
    std::filesystem::remove(staging + "/slot-00020.tpl");
    // The rest of the disk taken.
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        std::vector<char> block(4096, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i)
            filler.flush();
    }
    CliRun resumed = Run({"backup", backup, "--resume"});
    sim::Bytes kept = ReadFileBytes(staging + "/manifest.json");
    bool slot3 = ReadFileBytes(staging + "/slot-00003.tpl") == EnrolledTemplate(3);
    bool slot4 = ReadFileBytes(staging + "/slot-00004.tpl") == EnrolledTemplate(4);
    umount2(disk.c_str(), MNT_DETACH);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(resumed.exitCode, 7) << resumed.err;
    EXPECT_TRUE(Has(resumed.err, "No space left on device")) << resumed.err;
    EXPECT_TRUE(Has(resumed.err, "the new backup stays in " + staging +
                                     " as its manifest was last written (slots 3-4)"))
        << resumed.err;
    EXPECT_TRUE(Has(resumed.err, "backup " + backup + " --resume completes it")) << resumed.err;
    EXPECT_EQ(std::string(kept.begin(), kept.end()), text) << "its last manifest was changed";
    EXPECT_TRUE(slot3 && slot4) << "the templates beside the folder were lost";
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

// Killed after this many template streams (each template is read, then read back), and this many
// milliseconds after that: in the reading, in the read-back, and around the sync, the mark and the
// exchange at the end; over a whole backup with --force, and as the folder's first backup.
TEST_F(CliKill, EveryFolderAKilledBackupLeavesIsWholeAndOneNamedCommandFinishesIt) {
    sim::ServerOptions paced;
    paced.paceBaud = 115200;
    module = std::make_unique<sim::ModuleServer>(paced);
    ASSERT_TRUE(module->ok());
    ASSERT_EQ(SetModulePortDevice(PORT, module->devicePath().c_str()), 1);
    // A small library: the kills land in the template streams, not in the loads of empty slots.
    module->setLibrarySize(16);
    for (size_t page : {2, 10, 13})
        module->storePage(page, EnrolledTemplate(static_cast<uint32_t>(page)));
    std::string backup = File("backup");
    std::string staging = File(".backup.quorvel-new");
    // The old backup, whole, copied to start each round from.
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    std::filesystem::copy(backup, File("old"));
    // The library changes: slot 10 holds another finger, 15 a new one.
    module->storePage(10, EnrolledTemplate(11));
    module->storePage(15, EnrolledTemplate(15));
    const std::vector<std::pair<size_t, uint32_t>> oldOne = {{2, 2}, {10, 10}, {13, 13}};
    const std::vector<std::pair<size_t, uint32_t>> newOne = {{2, 2}, {10, 11}, {13, 13}, {15, 15}};
    auto Holds = [&](const std::vector<std::pair<size_t, uint32_t>>& expected) {
        BackupManifest manifest;
        std::vector<BackupTemplate> templates;
        std::string error;
        if (!ReadBackupFolder(backup, &manifest, &templates, &error) || !manifest.complete ||
            templates.size() != expected.size())
            return false;
        for (size_t i = 0; i < expected.size(); ++i) {
            sim::Bytes bytes(templates[i].bytes, templates[i].bytes + TEMPLATE_SIZE);
            if (static_cast<size_t>(templates[i].slot) != expected[i].first ||
                bytes != EnrolledTemplate(expected[i].second))
                return false;
        }
        return true;
    };
    struct Point {
        bool first;  // the folder's first backup; otherwise --force over the old one
        long reads;
        int afterMs;
    } points[] = {{false, 1, 0},  {false, 3, 40},  {false, 5, 0}, {false, 7, 20}, {false, 8, 30},
                  {false, 8, 90}, {false, 8, 200}, {true, 2, 0},  {true, 6, 0},   {true, 8, 60}};
    int sawOld = 0;
    int sawStaged = 0;
    for (const Point& point : points) {
        SCOPED_TRACE(std::string(point.first ? "first backup, " : "--force, ") +
                     std::to_string(point.reads) + " reads + " + std::to_string(point.afterMs) +
                     " ms");
        for (const std::string& path : {backup, staging, File(".backup.quorvel-old")})
            std::filesystem::remove_all(path);
        if (!point.first)
            std::filesystem::copy(File("old"), backup);
        module->clearReceivedFrames();
        std::vector<std::string> args = {"backup", backup};
        if (!point.first)
            args.push_back("--force");
        pid_t pid = Start(args);
        ASSERT_GT(pid, 0);
        for (int wait = 0; wait < 2000 && Reads() < point.reads; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(point.afterMs));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_TRUE(DeviceOpens()) << "the mark of the killed program keeps the device locked";

        // The folder holds the previous whole backup or the new whole one, never half of each;
        // a first backup, the new one or nothing yet.
        bool isOld = !point.first && Holds(oldOne);
        bool isNew = Holds(newOne);
        bool none = point.first && !std::filesystem::exists(backup);
        EXPECT_TRUE(isOld || isNew || none) << "half old, half new";
        sawOld += isOld;

        // restore names what completes a backup that waits beside a missing folder.
        CliRun restore = Run({"restore", backup});
        if (none) {
            EXPECT_EQ(restore.exitCode, 2);
            if (std::filesystem::exists(staging + "/manifest.json")) {
                EXPECT_TRUE(Has(restore.err, "backup " + backup + " --resume completes it"))
                    << restore.err;
            }
        } else {
            EXPECT_EQ(restore.exitCode, 1) << "the slots are taken: " << restore.err;
        }
        // The next backup either finishes by itself or names the one command that does.
        CliRun next = RunCliWith([&] {
            std::vector<std::string> again = {"--port", "3"};
            again.insert(again.end(), args.begin(), args.end());
            return again;
        }());
        if (next.exitCode != 0) {
            ++sawStaged;
            EXPECT_EQ(next.exitCode, 2) << next.err;
            std::string named =
                "backup " + backup + " --resume" + (isOld || isNew ? " --force" : "");
            ASSERT_TRUE(Has(next.err, named + " completes it")) << next.err;
            std::vector<std::string> resume = {"--port", "3", "backup", backup, "--resume"};
            if (isOld || isNew)
                resume.push_back("--force");
            CliRun finished = RunCliWith(resume);
            EXPECT_EQ(finished.exitCode, 0) << finished.out << finished.err;
        }
        EXPECT_TRUE(Holds(newOne));
        EXPECT_FALSE(std::filesystem::exists(staging)) << "something was left beside it";
        EXPECT_FALSE(std::filesystem::exists(File(".backup.quorvel-old")));
    }
    EXPECT_GT(sawOld, 0) << "no kill landed before the end";
    EXPECT_GT(sawStaged, 0) << "no kill left a backup beside the folder";
}

}  // namespace
