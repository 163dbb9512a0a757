// The library actions against the simulated module: list, backup and restore, the manifest and
// its checks, and a fault in the middle of a run.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "cli/library/backup_manifest.h"
#include "cli/library/sha256.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/fake_ticks.h"

namespace {

using nlohmann::json;

std::string Sha256Of(const sim::Bytes& bytes) {
    return Sha256Hex(bytes.data(), bytes.size());
}

json ReadJson(const std::string& text) {
    return json::parse(text, nullptr, false);
}

TEST(Sha256, MatchesTheStandardsTestVectors) {
    struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.message.data());
        EXPECT_EQ(Sha256Hex(bytes, c.message.size()), c.digest) << c.message.substr(0, 10);
    }
}

TEST_F(CliAgainstModule, ListFindsTheOccupiedSlotsOfTheWholeLibraryOrOfARange) {
    struct {
        size_t librarySize;
        std::vector<size_t> stored;
        std::vector<std::string> slots;
        std::vector<int> listed;
        int reportedSize;  // -1: not looked for
    } cases[] = {
        {1000, {0, 5, 999}, {}, {0, 5, 999}, 1000},
        {50, {0, 49}, {}, {0, 49}, 50},
        {1, {0}, {}, {0}, 1},
        // The system parameters cannot tell 65,536 pages: a range inside is not looked past.
        {65536, {65535}, {"--slots", "65530-65535"}, {65535}, -1},
        {1000, {2, 5, 7}, {"--slots", "3-7"}, {5, 7}, 1000},
        {1000, {2, 5, 7}, {"--slots", "5"}, {5}, 1000},
        {10, {9}, {"--slots", "8-20"}, {9}, 10},  // pages past the end are simply not occupied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.librarySize);
        ASSERT_TRUE(module->setLibrarySize(c.librarySize));
        ASSERT_EQ(Run({"erase", "--yes"}).exitCode, 0);
        for (size_t page : c.stored)
            module->storePage(page, EnrolledTemplate(1));
        std::vector<std::string> args = {"--port", "3", "--json", "list"};
        args.insert(args.end(), c.slots.begin(), c.slots.end());
        CliRun run = RunCliWith(args);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        json result = ReadJson(run.out);
        ASSERT_TRUE(result.is_object()) << run.out;
        EXPECT_EQ(result["slots"], json(c.listed)) << run.out;
        EXPECT_EQ(result.value("library_size", -1), c.reportedSize);
    }
}

TEST_F(CliAgainstModule, ListShowsItsProgressOnATerminalAndTheSlotsInText) {
    module->setLibrarySize(40);
    module->storePage(1, EnrolledTemplate(1));
    module->storePage(2, EnrolledTemplate(2));
    module->storePage(30, EnrolledTemplate(3));
    CliRun run = Run({"list"}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "3 occupied of slots 0-39: 1-2, 30; the others are empty (the module "
              "answered 0x0A)\n");
    EXPECT_NE(run.err.find("\rlist ["), std::string::npos);
    EXPECT_NE(run.err.find("] 100% (40/40)\n"), std::string::npos) << run.err;
}

class LibraryBackup : public CliAgainstModule {
  protected:
    void SetUp() override {
        CliAgainstModule::SetUp();
        module->setLibrarySize(100);
        for (size_t page : {3, 4, 60, 99})
            module->storePage(page, EnrolledTemplate(static_cast<uint32_t>(page)));
        backup = File("backup");
    }

    // Slots and files as the manifest of backup lists them.
    json Manifest() const {
        return ReadJson(std::string([this] {
            sim::Bytes bytes = ReadFileBytes(backup + "/manifest.json");
            return std::string(bytes.begin(), bytes.end());
        }()));
    }

    std::string backup;
};

TEST_F(LibraryBackup, BackupSavesEverySlotWithItsChecksumAndRestoreBringsThemBack) {
    CliRun saved = Run({"backup", backup});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(saved.out, "saved 4 templates (slots 3-4, 60, 99) to " + backup +
                             ", each read twice and alike\n");
    json manifest = Manifest();
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest["format"], "quorvel-template-backup");
    EXPECT_EQ(manifest["rate"], 57600);
    EXPECT_EQ(manifest["library_size"], 100);
    EXPECT_EQ(manifest["complete"], true);
    EXPECT_FALSE(manifest["program_version"].get<std::string>().empty());
    EXPECT_EQ(manifest["created"].get<std::string>().size(), 20u);  // 2026-12-12T12:00:00Z
    ASSERT_EQ(manifest["slots"].size(), 4u);
    for (const json& entry : manifest["slots"]) {
        int slot = entry["slot"];
        sim::Bytes file = ReadFileBytes(backup + "/" + entry["file"].get<std::string>());
        EXPECT_EQ(file, module->libraryPage(static_cast<size_t>(slot))) << slot;
        EXPECT_EQ(entry["sha256"], Sha256Of(file)) << slot;
    }
    // Every occupied slot was read twice: once to save it, once to compare.
    std::vector<int> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x08), 8);

    ASSERT_EQ(Run({"erase", "--yes"}).exitCode, 0);
    CliRun restored = Run({"restore", backup});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("restored 4 templates (slots 3-4, 60, 99)"), std::string::npos);
    for (size_t page : {3, 4, 60, 99})
        EXPECT_EQ(module->libraryPage(page), EnrolledTemplate(static_cast<uint32_t>(page)));
}

TEST_F(LibraryBackup, EveryPhaseShowsItsProgressOnATerminalAndEndsWithALineOfItsOwn) {
    CliRun saved = Run({"backup", backup}, true);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // The index table tells the four occupied slots: only they are read, and read back.
    for (const char* phase : {"\rbackup: reading [", "\rbackup: reading back ["}) {
        size_t drawn = saved.err.find(phase);
        ASSERT_NE(drawn, std::string::npos) << phase << saved.err;
        EXPECT_EQ(saved.err.substr(saved.err.find('\n', drawn) - 12, 13), "] 100% (4/4)\n")
            << saved.err;
    }
    ASSERT_EQ(Run({"erase", "--yes"}).exitCode, 0);
    CliRun restored = Run({"restore", backup}, true);
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    for (const char* phase :
         {"\rrestore: checking [", "\rrestore: writing [", "\rrestore: reading back ["})
        EXPECT_NE(restored.err.find(phase), std::string::npos) << phase << restored.err;
    // The search for the end shows a line of its own too when it lasts a second (a loaded machine).
    long endLine = Has(restored.err, "finding the library's end") ? 1 : 0;
    EXPECT_EQ(std::count(restored.err.begin(), restored.err.end(), '\n'), 3 + endLine)
        << restored.err;
}

// The search for the library's end and the confirmation of the empty answer take a fifth of a
// second on a fast line; on a slow module they take seconds, and then show their progress once
// they have lasted a second, each ending with a line of its own.
TEST_F(CliAgainstModule, TheShortPhasesShowTheirProgressWhenTheyLastASecond) {
    module->setLibrarySize(100);
    struct Case {
        std::vector<std::string> args;
        int slowPage;  // its two loads answer after 0.6 s each
        const char* phase;
    } cases[] = {
        // Page 65535 is the end search's first (a module that does not tell its size).
        {{"--port", "3", "list"}, 65535, "\rfinding the library's end ["},
        // A range inside the library ends its search at its second page, and shows it whole.
        {{"--port", "3", "list", "--slots", "0-9"}, 65535, "\rfinding the library's end ["},
        // Slot 5 alone cannot tell that its code means empty: slot 4 confirms it.
        {{"--port", "3", "list", "--slots", "5-5"}, 4, "\rconfirming the empty answer ["},
        // The module's index table, read and checked against a sample of its pages.
        {{"--port", "3", "list"}, -1, "\rreading the module's index table ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        module->clearFaults();
        if (c.slowPage >= 0) {
            sim::Fault slow{sim::FaultKind::Delay, 0x07, 2, 600};
            slow.page = c.slowPage;
            module->armFault(slow);
            module->armFault({sim::FaultKind::Code, 0x0F, 1000, 0x02});
        } else {
            module->armFault({sim::FaultKind::Delay, 0x1F, 1, 1200});
        }
        CliRun run = RunCliWith(c.args, true);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        size_t drawn = run.err.find(c.phase);
        ASSERT_NE(drawn, std::string::npos) << run.err;
        size_t ended = run.err.find('\n', drawn);
        ASSERT_NE(ended, std::string::npos) << run.err;
        EXPECT_TRUE(Has(run.err.substr(drawn, ended - drawn), "] 100% (")) << run.err;
    }
}

TEST_F(LibraryBackup, NeitherABackupNorAnOccupiedSlotIsOverwrittenWithoutForce) {
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    module->clearReceivedFrames();
    CliRun again = Run({"backup", backup});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("holds a backup already"), std::string::npos) << again.err;
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Run({"backup", backup, "--force"}).exitCode, 0);

    // Slot 60 now holds another finger: restore reports it and writes nothing.
    module->storePage(60, EnrolledTemplate(7));
    ASSERT_EQ(Run({"delete", "--slot", "3"}).exitCode, 0);
    module->clearReceivedFrames();
    CliRun refused = Run({"restore", backup});
    EXPECT_EQ(refused.exitCode, 1);
    // A refusal to act is said on standard error.
    EXPECT_NE(refused.err.find("slots 4, 60, 99 hold a template already; nothing was written"),
              std::string::npos)
        << refused.err;
    // The login and the system parameters, then loads alone.
    std::vector<int> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x07),
              static_cast<long>(commands.size() - 2))
        << "only loads before a refusal";
    EXPECT_FALSE(module->pageStored(3));
    CliRun forced = Run({"restore", backup, "--force", "--slots", "50-70"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(module->libraryPage(60), EnrolledTemplate(60));
    EXPECT_FALSE(module->pageStored(3)) << "--slots did not limit the restore";
}

TEST_F(LibraryBackup, ABadBackupFolderIsRefusedBeforeAnythingIsSent) {
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    std::string manifest = Manifest().dump();
    // The manifest as written, changed by edit.
    auto Rewrite = [&](const std::function<void(json&)>& edit) {
        json other = ReadJson(manifest);
        edit(other);
        std::string text = other.dump();
        WriteFileBytes(backup + "/manifest.json", sim::Bytes(text.begin(), text.end()));
    };
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* message;
    } cases[] = {
        {"not JSON",
         [&] {
             WriteFileBytes(backup + "/manifest.json", {'{', 'x'});
         },
         "manifest.json is not a JSON object"},
        {"foreign", [&] { Rewrite([](json& other) { other["format"] = "something-else"; }); },
         "is not a Quorvel backup manifest"},
        {"slot out of range",
         [&] { Rewrite([](json& other) { other["slots"][0]["slot"] = 65536; }); },
         "has no slot 0..65535"},
        {"a path out of the folder",
         [&] { Rewrite([](json& other) { other["slots"][0]["file"] = "../slot-00003.tpl"; }); },
         "the file must be named slot-00003.tpl"},
        {"a slot twice",
         [&] { Rewrite([](json& other) { other["slots"][1] = other["slots"][0]; }); },
         "lists slot 3 twice"},
        {"a short file", [&] { WriteFileBytes(backup + "/slot-00060.tpl", sim::Bytes(511, 1)); },
         "slot 60: "},
        {"a changed byte",
         [&] {
             sim::Bytes bytes = EnrolledTemplate(99);
             bytes[100] ^= 1;
             WriteFileBytes(backup + "/slot-00099.tpl", bytes);
         },
         "slot-00099.tpl does not match its checksum"},
        {"a missing file", [&] { std::filesystem::remove(backup + "/slot-00004.tpl"); },
         "slot 4: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run({"backup", backup, "--force"}).exitCode, 0);
        c.spoil();
        module->clearReceivedFrames();
        CliRun run = Run({"restore", backup, "--force"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(Commands().empty()) << "a bad backup reached the module";
    }
}

TEST_F(LibraryBackup, AFaultHalfWayStopsTheRunSaysWhatWasDoneAndKeepsIt) {
    ASSERT_EQ(Run({"backup", backup}).exitCode, 0);
    // The module answers the first two commands of a kind at once and the third only after the
    // 16-second limit, which passes in 0.8 s on a clock twenty times faster.
    fake_ticks::Accelerated fast(20);
    auto thirdAnsweredLate = [&](int command) {
        module->clearFaults();
        module->armFault({sim::FaultKind::Delay, command, 2, 0});
        module->armFault({sim::FaultKind::Delay, command, 1, 1500});
    };
    auto waitUntilIdle = [&] {
        ASSERT_TRUE(module->waitForHandledFrames(module->receivedFrameCount(), 5000));
    };

    thirdAnsweredLate(0x06);
    CliRun restoreRun = Run({"restore", backup, "--force"});
    EXPECT_EQ(restoreRun.exitCode, 3);
    EXPECT_NE(restoreRun.err.find(
                  "no reply from the module to StoreTemplate within 16 s at slot 60; slots "
                  "restored before it: 3-4"),
              std::string::npos)
        << restoreRun.err;
    waitUntilIdle();

    thirdAnsweredLate(0x08);
    CliRun backupRun = Run({"backup", backup, "--force"});
    EXPECT_EQ(backupRun.exitCode, 3);
    std::string staging = File(".backup.quorvel-new");
    EXPECT_NE(backupRun.err.find("no reply from the module to ReadFeatures within 16 s at slot 60; "
                                 "slots saved before it: 3-4; " +
                                 backup +
                                 " still holds the previous whole backup; the "
                                 "incomplete new one (slots 3-4) is kept in " +
                                 staging),
              std::string::npos)
        << backupRun.err;
    // The folder keeps the previous whole backup; the new one waits beside it.
    json manifest = Manifest();
    EXPECT_EQ(manifest["complete"], true);
    EXPECT_EQ(manifest["slots"].size(), 4u);
    sim::Bytes text = ReadFileBytes(staging + "/manifest.json");
    json partial = ReadJson(std::string(text.begin(), text.end()));
    EXPECT_EQ(partial["complete"], false);
    EXPECT_EQ(partial["slots"].size(), 2u);
    // The index table called every other slot empty: only the two occupied ones are unread.
    EXPECT_EQ(partial["unread"], json::parse("[[60, 60], [99, 99]]")) << partial.dump();
    waitUntilIdle();

    // --resume checks the two it has against the module, reads the rest, and puts it in place.
    module->clearFaults();
    module->clearReceivedFrames();
    CliRun resumed = Run({"backup", backup, "--force", "--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("2 templates there already and alike in the module"),
              std::string::npos)
        << resumed.out;
    std::vector<int> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x08), 2 + 2 + 2);
    manifest = Manifest();
    EXPECT_EQ(manifest["complete"], true);
    EXPECT_EQ(manifest["slots"].size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(staging));

    // What was saved restores.
    ASSERT_EQ(Run({"delete", "--slot", "4"}).exitCode, 0);
    CliRun restoreSaved = Run({"restore", backup});
    EXPECT_EQ(restoreSaved.exitCode, 1) << "slot 3 is occupied";
    EXPECT_EQ(Run({"restore", backup, "--slots", "4"}).exitCode, 0);
    EXPECT_EQ(module->libraryPage(4), EnrolledTemplate(4));
}

TEST_F(LibraryBackup, AnAdapterUnpluggedHalfWayEndsTheBackupAndKeepsWhatWasSaved) {
    // The third template is held back; the adapter goes while the host waits for it, and the
    // 16-second limit passes in 0.8 s on a clock twenty times faster.
    fake_ticks::Accelerated fast(20);
    module->armFault({sim::FaultKind::Delay, 0x08, 2, 0});
    module->armFault({sim::FaultKind::Delay, 0x08, 1, 5000});
    CliRun run{};
    std::thread backupRun([&] { run = Run({"backup", backup}); });
    auto reads = [&] {
        std::vector<int> commands = Commands();
        return std::count(commands.begin(), commands.end(), 0x08);
    };
    for (int wait = 0; wait < 1000 && reads() < 3; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(reads(), 3);
    module.reset();
    backupRun.join();
    // Seen as a lost reply (3) or as the device gone (4), whichever the line shows first: either
    // way the run says what it kept.
    EXPECT_TRUE(run.exitCode == 3 || run.exitCode == 4) << run.exitCode;
    EXPECT_NE(run.err.find("slots saved before it: 3-4; " + backup +
                           " holds an incomplete backup (slots 3-4, marked \"complete\": false); "
                           "backup " +
                           backup + " --resume completes it"),
              std::string::npos)
        << run.err;
    json manifest = Manifest();
    EXPECT_EQ(manifest["complete"], false);
    EXPECT_EQ(manifest["slots"].size(), 2u);
    EXPECT_EQ(ReadFileBytes(backup + "/slot-00003.tpl"), EnrolledTemplate(3));
    // The next backup into that folder is pointed to --resume.
    module = std::make_unique<sim::ModuleServer>();
    ASSERT_EQ(SetModulePortDevice(PORT, module->devicePath().c_str()), 1);
    CliRun again = Run({"backup", backup});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find(backup + " holds an incomplete backup; add --resume to complete it"),
              std::string::npos)
        << again.err;
}

}  // namespace
