// The library actions against every kind of answer the module can give at a slot: a table of
// module answers (one refusal, a refusal that persists, the code of pages past the end, the empty
// code; a module whose empty slots answer as pages past the end do, whose index table disagrees
// at the slot, or that does not tell its system parameters) at an occupied and at a free slot,
// times the actions (list, backup, backup --resume, restore, restore --force). The answers come
// from the simulator's faults tied to a page and its empty code; after each cell the library and
// the folder are checked. A refusal is never taken for an empty slot.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "cli/library/backup_manifest.h"
#include "tests/cli/cli_fixture.h"

namespace {

using nlohmann::json;

enum { LIBRARY = 20, OCCUPIED_TARGET = 5, FREE_TARGET = 8 };
enum {
    REFUSED_ONCE,
    REFUSED_ALWAYS,
    PAST_END,
    EMPTY_ONCE,
    EMPTY_LIKE_END,
    INDEX_DISAGREES,
    NO_SYSTEM_PARAMETERS,
};
const char* const kAnswers[] = {"one refusal (0x01)",
                                "a refusal that persists (0x01)",
                                "the end's code inside the library (0x09)",
                                "the empty code once (0x0A)",
                                "every empty slot answers like the end (0x09)",
                                "the index table disagrees at the slot",
                                "no system parameters (the module answers 0x02)"};
const int kAllAnswers[] = {REFUSED_ONCE,        REFUSED_ALWAYS, PAST_END,
                           EMPTY_ONCE,          EMPTY_LIKE_END, INDEX_DISAGREES,
                           NO_SYSTEM_PARAMETERS};

class LibraryAnswersTable : public CliAgainstModule {
  protected:
    void SetUp() override {
        CliAgainstModule::SetUp();
        module->setLibrarySize(LIBRARY);
    }

    // Fingers 3 and 5 at their slots, nothing else.
    void Library(std::vector<size_t> occupied = {3, 5}) {  // NOLINT
        module->clearFaults();
        module->setEmptyCode(0x0A);
        for (size_t page = 0; page < module->librarySize(); ++page)
            module->storePage(page, {});
        for (size_t page : occupied)
            module->storePage(page, EnrolledTemplate(static_cast<uint32_t>(page)));
        module->clearReceivedFrames();
    }

    // The answer at page, for LoadTemplate only; the module-wide ones for the module.
    void Arm(int answer, int page) {
        sim::Fault fault;
        fault.times = 1000000;
        if (answer == EMPTY_LIKE_END) {
            module->setEmptyCode(0x09);
            return;
        }
        if (answer == INDEX_DISAGREES) {
            fault.kind = sim::FaultKind::IndexFlip;
            fault.command = 0x1F;
            fault.value = page;
            module->armFault(fault);
            return;
        }
        if (answer == NO_SYSTEM_PARAMETERS) {
            fault.kind = sim::FaultKind::Code;
            fault.command = 0x0F;
            fault.value = 0x02;
            module->armFault(fault);
            return;
        }
        fault.kind = sim::FaultKind::Code;
        fault.command = 0x07;
        fault.page = page;
        fault.times = answer == REFUSED_ONCE || answer == EMPTY_ONCE ? 1 : 1000000;
        fault.value = answer == PAST_END ? 0x09 : answer == EMPTY_ONCE ? 0x0A : 0x01;
        module->armFault(fault);
    }

    json Manifest(const std::string& folder) {
        sim::Bytes bytes = ReadFileBytes(folder + "/manifest.json");
        return json::parse(std::string(bytes.begin(), bytes.end()), nullptr, false);
    }

    static std::vector<int> Slots(const json& manifest) {
        std::vector<int> slots;
        for (const json& entry : manifest["slots"])
            slots.push_back(entry["slot"]);
        return slots;
    }
};

// What a cell expects: after one stray answer (a refusal, or the empty code itself), as if nothing
// had happened; a persisting refusal or the end's code inside the library makes the slot
// unreadable. A module that answers its empty slots as it answers pages past its end, or whose
// index table disagrees, is read right from what it tells of itself and from its loads; one that
// tells nothing has its end searched for, and its backup is never complete.
struct Expected {
    bool unreadable;    // the slot is named unreadable
    bool seenOccupied;  // the slot counts as occupied
    bool searched;      // the library's size came from the search
};

Expected ExpectedFor(int answer, int page) {
    bool occupied = page == OCCUPIED_TARGET;
    if (answer == REFUSED_ALWAYS || answer == PAST_END)
        return {true, false, false};
    return {false, occupied, answer == NO_SYSTEM_PARAMETERS};
}

TEST_F(LibraryAnswersTable, ListAndBackupNeverTakeARefusalForAnEmptySlot) {
    for (int answer : kAllAnswers) {
        for (int page : {OCCUPIED_TARGET, FREE_TARGET}) {
            SCOPED_TRACE(std::string(kAnswers[answer]) + " at slot " + std::to_string(page));
            Expected expected = ExpectedFor(answer, page);
            std::vector<int> occupied = {3};
            if (expected.seenOccupied || (page != OCCUPIED_TARGET))
                occupied.push_back(5);
            std::vector<int> unreadable;
            if (expected.unreadable)
                unreadable.push_back(page);

            // list
            Library();
            Arm(answer, page);
            CliRun list = Run({"--json", "list"});
            json listed = json::parse(list.out, nullptr, false);
            ASSERT_TRUE(listed.is_object()) << list.out << list.err;
            EXPECT_EQ(list.exitCode, unreadable.empty() ? 0 : 1) << list.out;
            EXPECT_EQ(listed["slots"], json(occupied)) << list.out;
            EXPECT_EQ(listed["unreadable_slots"], json(unreadable)) << list.out;
            EXPECT_EQ(listed["library_size"], LIBRARY);
            EXPECT_EQ(listed["library_size_from"], expected.searched ? "search" : "module");
            if (!unreadable.empty()) {
                EXPECT_NE(listed["message"].get<std::string>().find("slot " + std::to_string(page) +
                                                                    " could not be read"),
                          std::string::npos)
                    << list.out;
            }
            // The run says so when it did not take what the module tells.
            if (answer == INDEX_DISAGREES || answer == NO_SYSTEM_PARAMETERS) {
                EXPECT_TRUE(Has(list.err, "the module's own tables are not used: ")) << list.err;
            }
            if (expected.searched) {
                EXPECT_TRUE(Has(listed["message"].get<std::string>(),
                                "the library's end (page 20) was only searched for: the module "
                                "did not tell its size (it answered ReadSystemParameters with "
                                "0x02)"))
                    << list.out;
            }

            // backup into a new folder
            std::string folder = File("b" + std::to_string(answer) + "-" + std::to_string(page));
            Library();
            Arm(answer, page);
            CliRun backup = Run({"backup", folder});
            bool complete = unreadable.empty() && !expected.searched;
            EXPECT_EQ(backup.exitCode, complete ? 0 : 1) << backup.out << backup.err;
            json manifest = Manifest(folder);
            ASSERT_TRUE(manifest.is_object());
            EXPECT_EQ(Slots(manifest), occupied);
            EXPECT_EQ(manifest["complete"], complete);
            EXPECT_EQ(manifest["library_size_from"], expected.searched ? "search" : "module");
            if (!complete) {
                EXPECT_NE(backup.out.find("the backup is incomplete"), std::string::npos)
                    << backup.out;
            }
            if (!unreadable.empty()) {
                EXPECT_EQ(manifest["unreadable"], json(unreadable));
            }
            // Past the end only searched for, nothing is known.
            if (expected.searched) {
                EXPECT_EQ(manifest["unread"], json::parse("[[20, 65535]]"));
            }
            for (int slot : occupied)
                EXPECT_EQ(ReadFileBytes(folder + "/" + SlotFileName(slot)),
                          EnrolledTemplate(static_cast<uint32_t>(slot)));
            EXPECT_EQ(module->libraryPage(5), EnrolledTemplate(5)) << "the library was changed";
        }
    }
}

// In a full library no slot answers the empty code, so nothing confirms what a slot that keeps
// refusing means: it is named unreadable, never taken for the library's one empty slot.
TEST_F(LibraryAnswersTable, InAFullLibraryASlotThatKeepsRefusingIsUnreadableNotEmpty) {
    std::vector<size_t> all;
    for (size_t page = 0; page < LIBRARY; ++page)
        all.push_back(page);
    Library(all);
    Arm(REFUSED_ALWAYS, OCCUPIED_TARGET);
    CliRun list = Run({"--json", "list"});
    json listed = json::parse(list.out, nullptr, false);
    EXPECT_EQ(list.exitCode, 1) << list.out;
    EXPECT_EQ(listed["unreadable_slots"], json({OCCUPIED_TARGET})) << list.out;
    EXPECT_NE(list.out.find("no other slot of the library answered so: not known to mean empty"),
              std::string::npos)
        << list.out;
    std::string folder = File("full");
    Library(all);
    Arm(REFUSED_ALWAYS, OCCUPIED_TARGET);
    EXPECT_EQ(Run({"backup", folder}).exitCode, 1);
    json manifest = Manifest(folder);
    EXPECT_EQ(manifest["complete"], false);
    EXPECT_EQ(manifest["unreadable"], json({OCCUPIED_TARGET}));
    EXPECT_EQ(manifest["slots"].size(), LIBRARY - 1u);
}

TEST_F(LibraryAnswersTable, BackupResumeChecksWhatItHasAndReadsOnlyWhatItLacks) {
    for (int answer : kAllAnswers) {
        for (int page : {OCCUPIED_TARGET, FREE_TARGET}) {
            SCOPED_TRACE(std::string(kAnswers[answer]) + " at slot " + std::to_string(page));
            // An incomplete backup of slots 0-19: slot 19 would not answer.
            std::string folder = File("r" + std::to_string(answer) + "-" + std::to_string(page));
            std::string staging = File("." + folder.substr(folder.rfind('/') + 1) + ".quorvel-new");
            Library();
            Arm(REFUSED_ALWAYS, 19);
            ASSERT_EQ(Run({"backup", folder, "--slots", "0-19"}).exitCode, 1);
            ASSERT_EQ(Manifest(folder)["unread"], json::parse("[[19, 19]]"));
            Library();
            Arm(answer, page);
            CliRun resumed = Run({"backup", folder, "--resume"});
            // Slot 5 is in the backup and checked against the module; slot 8 was known empty and
            // is not asked again.
            bool asked = page == OCCUPIED_TARGET;
            Expected expected = ExpectedFor(answer, page);
            bool unreadable = asked && expected.unreadable;
            EXPECT_EQ(resumed.exitCode, unreadable ? 1 : 0) << resumed.out << resumed.err;
            std::vector<int> commands = Commands();
            EXPECT_LT(std::count(commands.begin(), commands.end(), 0x07), 2 * LIBRARY)
                << "the resume went through the whole library again";
            json manifest = Manifest(folder);
            if (!unreadable) {
                EXPECT_EQ(Slots(manifest), (std::vector<int>{3, 5}));
                EXPECT_EQ(manifest["complete"], true);
                EXPECT_FALSE(std::filesystem::exists(staging));
                continue;
            }
            // The folder held slot 5 intact, which the new backup could not read: the folder
            // keeps it, and the new one waits beside it.
            EXPECT_EQ(Slots(manifest), (std::vector<int>{3, 5}));
            EXPECT_EQ(manifest["complete"], false);
            json beside = Manifest(staging);
            EXPECT_EQ(Slots(beside), std::vector<int>{3});
            EXPECT_EQ(beside["unreadable"], json({5}));
            EXPECT_TRUE(Has(resumed.out, folder + " still holds its previous backup (slots 3, 5), "
                                                  "and the new one lacks slot 5 of it"))
                << resumed.out;
        }
    }
}

TEST_F(LibraryAnswersTable, RestoreWritesNothingUnlessEveryTargetIsKnown) {
    // The backup: slots 1, 2, 3, 5 and 8. The library then holds another finger at slot 5 alone,
    // so the module's empty answer is learned from slots 1 and 2 before slot 5 is asked.
    enum { OTHER_FINGER = 50 };
    std::string folder = File("saved");
    Library({1, 2, 3, 5, 8});
    ASSERT_EQ(Run({"backup", folder}).exitCode, 0);
    for (bool force : {false, true}) {
        for (int answer : kAllAnswers) {
            for (int page : {OCCUPIED_TARGET, FREE_TARGET}) {
                SCOPED_TRACE(std::string(kAnswers[answer]) + " at slot " + std::to_string(page) +
                             (force ? ", --force" : ""));
                Library({});
                module->storePage(OCCUPIED_TARGET, EnrolledTemplate(OTHER_FINGER));
                Arm(answer, page);
                std::vector<std::string> args = {"--port", "3", "restore", folder};
                if (force)
                    args.push_back("--force");
                CliRun run = RunCliWith(args);
                Expected expected = ExpectedFor(answer, page);
                std::vector<int> commands = Commands();
                bool wrote = std::count(commands.begin(), commands.end(), 0x06) > 0;
                if (expected.unreadable || !force) {
                    EXPECT_EQ(run.exitCode, 1) << run.err;
                    EXPECT_TRUE(run.out.empty());
                    EXPECT_FALSE(wrote);
                    EXPECT_FALSE(module->pageStored(FREE_TARGET));
                    EXPECT_EQ(module->libraryPage(OCCUPIED_TARGET), EnrolledTemplate(OTHER_FINGER))
                        << "the finger at slot 5 was overwritten";
                }
                if (expected.unreadable) {
                    // The end's code at the last target reads as an end there: refused as well.
                    std::string slot = "nothing was written: slot " + std::to_string(page);
                    EXPECT_TRUE(
                        run.err.find(slot + " could not be read") != std::string::npos ||
                        (answer == PAST_END &&
                         run.err.find(slot + " lies past the library's end") != std::string::npos))
                        << run.err;
                } else if (!force) {
                    // One stray answer at slot 5, even the empty one, does not hide its finger.
                    EXPECT_NE(run.err.find("slot 5 holds a template already; nothing was written"),
                              std::string::npos)
                        << run.err;
                } else {
                    EXPECT_EQ(run.exitCode, 0) << run.err;
                    for (int slot : {1, 2, 3, 5, 8})
                        EXPECT_EQ(module->libraryPage(static_cast<size_t>(slot)),
                                  EnrolledTemplate(static_cast<uint32_t>(slot)));
                }
            }
        }
    }
}

TEST_F(LibraryAnswersTable, RestoreRefusesTargetsPastTheEndAndNamesAnIncompleteBackup) {
    std::string folder = File("big");
    module->setLibrarySize(40);
    Library({3, 30});
    ASSERT_EQ(Run({"backup", folder}).exitCode, 0);
    module->setLibrarySize(LIBRARY);
    Library({});
    CliRun run = Run({"restore", folder, "--force"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("nothing was written: slot 30 lies past the library's end (the module "
                           "answered 0x09"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(module->pageStored(3)) << "half a library was written";

    // An incomplete backup says so, and what it holds, before it writes.
    std::string partial = File("partial");
    Library({3, 5});
    Arm(REFUSED_ALWAYS, 12);
    ASSERT_EQ(Run({"backup", partial}).exitCode, 1);
    Library({});
    CliRun restored = Run({"restore", partial});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.err.find("holds an incomplete backup (\"complete\": false): it holds slots "
                                "3, 5; never read: 12; restoring what it holds"),
              std::string::npos)
        << restored.err;
    EXPECT_EQ(module->libraryPage(5), EnrolledTemplate(5));

    // "complete" must be true or false, not a string.
    json manifest = Manifest(partial);
    manifest["complete"] = "false";
    std::string text = manifest.dump();
    WriteFileBytes(partial + "/manifest.json", sim::Bytes(text.begin(), text.end()));
    CliRun refused = Run({"restore", partial, "--force"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("complete is not true or false"), std::string::npos) << refused.err;
}

// Another module may answer an empty slot with another code: the console takes no code for
// "empty" but the one this module answers consistently, so the actions work the same.
TEST_F(LibraryAnswersTable, AModuleWithAnotherEmptyCodeIsReadTheSameWay) {
    Library();
    for (int page = 0; page < LIBRARY; ++page) {
        if (page == 3 || page == 5)
            continue;
        sim::Fault fault;
        fault.kind = sim::FaultKind::Code;
        fault.command = 0x07;
        fault.page = page;
        fault.times = 1000000;
        fault.value = 0x0C;
        module->armFault(fault);
    }
    CliRun list = Run({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.out << list.err;
    EXPECT_EQ(list.out,
              "2 occupied of slots 0-19: 3, 5; the others are empty (the module "
              "answered 0x0C)\n");
    std::string folder = File("other-code");
    CliRun backup = Run({"backup", folder});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    json manifest = Manifest(folder);
    EXPECT_EQ(manifest["complete"], true);
    EXPECT_EQ(Slots(manifest), (std::vector<int>{3, 5}));
    // Restore tells the occupied targets from the free ones by the same answers.
    CliRun restore = Run({"restore", folder});
    EXPECT_EQ(restore.exitCode, 1) << restore.err;
    EXPECT_TRUE(Has(restore.err, "slots 3, 5 hold a template already; nothing was written"))
        << restore.err;
}

// A library of 1,000 pages holding slots 0-2 and 500, whose empty pages answer as pages past its
// end do (0x09). Searched for, its end would be page 3 and slot 500 would be lost; the module's own
// tables tell the truth, and without them the run says it is not known to be complete.
TEST_F(LibraryAnswersTable, EmptySlotsThatAnswerLikeTheEndHideNoFinger) {
    module->setLibrarySize(1000);
    auto Reproduce = [&](bool tables) {
        Library({0, 1, 2, 500});
        module->setEmptyCode(0x09);
        if (!tables)
            Arm(NO_SYSTEM_PARAMETERS, 0);
    };
    Reproduce(true);
    CliRun list = Run({"--json", "list"});
    json listed = json::parse(list.out, nullptr, false);
    EXPECT_EQ(list.exitCode, 0) << list.out;
    EXPECT_EQ(listed["slots"], json({0, 1, 2, 500})) << list.out;
    EXPECT_EQ(listed["library_size"], 1000);
    EXPECT_EQ(listed["library_size_from"], "module");
    // The index table saves the loads of the empty slots: a sample of them is asked.
    std::vector<int> commands = Commands();
    EXPECT_LT(std::count(commands.begin(), commands.end(), 0x07), 60) << list.out;

    std::string folder = File("saved");
    Reproduce(true);
    CliRun backup = Run({"backup", folder});
    EXPECT_EQ(backup.exitCode, 0) << backup.err;
    json manifest = Manifest(folder);
    EXPECT_EQ(manifest["complete"], true);
    EXPECT_EQ(Slots(manifest), (std::vector<int>{0, 1, 2, 500}));
    // Only the occupied slots are loaded, each again to read it back.
    commands = Commands();
    EXPECT_LT(std::count(commands.begin(), commands.end(), 0x07), 60 + 2 * 4);

    // Erased and restored, every finger is back.
    ASSERT_EQ(Run({"erase", "--yes"}).exitCode, 0);
    CliRun restore = Run({"restore", folder});
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(module->libraryPage(500), EnrolledTemplate(500));

    // Without the tables: the search stops at the first empty page, and every run says so.
    Reproduce(false);
    CliRun searched = Run({"--json", "list"});
    listed = json::parse(searched.out, nullptr, false);
    EXPECT_EQ(listed["library_size_from"], "search");
    EXPECT_TRUE(Has(listed["message"].get<std::string>(),
                    "the library's end (page 3) was only searched for"))
        << searched.out;
    std::string partial = File("partial");
    Reproduce(false);
    CliRun incomplete = Run({"backup", partial});
    EXPECT_EQ(incomplete.exitCode, 1) << incomplete.err;
    manifest = Manifest(partial);
    EXPECT_EQ(manifest["complete"], false);
    EXPECT_EQ(manifest["unread"], json::parse("[[3, 65535]]"));
    // A restore into such a module writes nothing it cannot place for certain.
    Reproduce(false);
    module->storePage(500, {});
    CliRun refused = Run({"restore", folder});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_TRUE(Has(refused.err, "nothing was written")) << refused.err;
    EXPECT_FALSE(module->pageStored(500));
}

// An index table that marks an empty slot occupied, at a slot that the check of the table does
// not load: backup finds out when it loads the slot, drops the table, and reads every slot.
TEST_F(LibraryAnswersTable, ABackupThatFindsTheIndexTableWrongReadsEverySlot) {
    module->setLibrarySize(1000);
    std::vector<size_t> occupied;
    for (size_t page = 0; page < 1000; page += 25)
        occupied.push_back(page);
    Library(occupied);
    Arm(INDEX_DISAGREES, 5);
    std::string folder = File("saved");
    CliRun backup = Run({"backup", folder});
    EXPECT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_TRUE(Has(backup.err, "the module's index table is not")) << backup.err;
    json manifest = Manifest(folder);
    EXPECT_EQ(manifest["complete"], true);
    EXPECT_EQ(Slots(manifest), std::vector<int>(occupied.begin(), occupied.end()));
    std::vector<int> commands = Commands();
    EXPECT_GE(std::count(commands.begin(), commands.end(), 0x07), 1000)
        << "the slots the table called empty were not read";
}

TEST_F(LibraryAnswersTable, TheEndIsConfirmedOnBothSidesAndOneNoisyAnswerDoesNotMoveIt) {
    // identify looks for the end as list and backup do, without going through every slot after.
    module->setLibrarySize(1000);
    auto Asked = [&](int page) {
        for (const sim::Bytes& frame : module->receivedFrames()) {
            if (frame.size() == 15 && frame[9] == 0x07 && (frame[11] << 8 | frame[12]) == page)
                return true;
        }
        return false;
    };
    for (int page : {511, 767, 999, 1000, 1001, 1023, 65535}) {
        SCOPED_TRACE(page);
        Library({});
        Arm(NO_SYSTEM_PARAMETERS, 0);
        sim::Fault fault;
        fault.kind = sim::FaultKind::Code;
        fault.command = 0x07;
        fault.page = page;
        fault.value = page >= 1000 ? 0x0A : 0x09;  // the other code, once
        module->armFault(fault);
        CliRun whole = Run({"--json", "identify"});
        EXPECT_EQ(whole.exitCode, 6) << whole.out;
        EXPECT_NE(whole.out.find("\"library_size\":1000"), std::string::npos) << whole.out;
        EXPECT_TRUE(Asked(page)) << "the search for the end never met the noisy page";
    }
}

}  // namespace
