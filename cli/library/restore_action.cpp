// restore: every target slot is known for certain, free or occupied, inside the library, before
// anything is written.
#include <algorithm>

#include "cli/result/action_failures.h"
#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "commands/module_commands.h"

namespace {

// The target slots that hold a template already. false with the failure in result: the line
// failed, or a target is past the end or unreadable.
bool CheckTargets(const std::vector<BackupTemplate>& templates, std::vector<int>* occupied,
                  ActionResult* result) {
    LibraryAnswers answers;
    std::vector<SlotReading> readings;
    SlotRange asked;
    asked.first = HIGHEST_SLOT;
    asked.last = 0;
    asked.given = true;
    for (const BackupTemplate& item : templates) {
        asked.first = std::min(asked.first, item.slot);
        asked.last = std::max(asked.last, item.slot);
    }
    SlotRange range;
    if (!ResolveSlotRange(asked, &range, &answers, false, result)) {
        result->message += "; nothing was written";
        return false;
    }
    SlotProgress progress =
        BeginSlotProgress("restore: checking", static_cast<int>(templates.size()));
    for (const BackupTemplate& item : templates) {
        SlotReading reading;
        if (!ReadSlotState(item.slot, &answers, &reading, result)) {
            EndSlotProgress(progress);
            result->message += "; nothing was written";
            return false;
        }
        readings.push_back(reading);
        ShowSlotProgress(&progress, static_cast<int>(readings.size()));
    }
    EndSlotProgress(progress);
    std::vector<int> late;
    if (!SettleSlots(&readings, &answers, &late, result)) {
        result->message += "; nothing was written";
        return false;
    }
    std::vector<SlotReading> unreadable;
    for (const SlotReading& reading : readings) {
        if (reading.state == SLOT_OCCUPIED)
            occupied->push_back(reading.slot);
        if (reading.state == SLOT_PAST_END)
            result->pastEnd.push_back(reading.slot);
        if (reading.state == SLOT_UNREADABLE)
            unreadable.push_back(reading);
    }
    if (result->pastEnd.empty() && unreadable.empty())
        return true;
    std::string why;
    if (!result->pastEnd.empty())
        why = SlotsPhrase(result->pastEnd) + (result->pastEnd.size() == 1 ? " lies" : " lie") +
              " past the library's end (the module answered " + CodeText(answers.endCode) +
              ", as it does for page 65535)";
    if (!unreadable.empty())
        why += (why.empty() ? "" : "; ") + UnreadableText(unreadable, answers.emptyCode);
    result->exitCode = CLI_EXIT_REFUSED;
    result->refusedToAct = true;
    result->hasUnreadable = true;
    result->unreadable = SlotsOf(unreadable);
    result->message = "nothing was written: " + why +
                      "; every target slot must be inside the library and known free or occupied "
                      "(--slots leaves slots out)";
    return false;
}

bool StoreAll(const std::vector<BackupTemplate>& templates, ActionResult* result) {
    std::vector<int> done;
    SlotProgress progress =
        BeginSlotProgress("restore: writing", static_cast<int>(templates.size()));
    for (const BackupTemplate& item : templates) {
        CommandStatus status = WriteFeatures(1, item.bytes, TEMPLATE_SIZE);
        int failedCommand = CommandCode::WriteFeatures;
        if (status == 0) {
            status = StoreTemplate(item.slot);
            failedCommand = CommandCode::StoreTemplate;
        }
        if (status != 0) {
            EndSlotProgress(progress);
            FailAtSlot(failedCommand, status, item.slot,
                       "slots restored before it: " + SlotListText(done), result);
            result->hasSlots = true;
            result->slots = done;
            result->doneNote = "slots already written: " + SlotListText(done);
            return false;
        }
        done.push_back(item.slot);
        ShowSlotProgress(&progress, static_cast<int>(done.size()));
    }
    EndSlotProgress(progress);
    return true;
}

// Loads every restored slot back and compares its bytes with the file's.
bool CompareAll(const std::vector<BackupTemplate>& templates, ActionResult* result) {
    SlotProgress progress =
        BeginSlotProgress("restore: reading back", static_cast<int>(templates.size()));
    int done = 0;
    for (const BackupTemplate& item : templates) {
        if (!ReadBackSlot(item.slot, item.bytes, "restored slots",
                          "reads back differently from its file: the module did not store it "
                          "faithfully",
                          result)) {
            EndSlotProgress(progress);
            result->doneNote = "every slot was written: " + SlotListText(result->slots);
            return false;
        }
        ShowSlotProgress(&progress, ++done);
    }
    EndSlotProgress(progress);
    return true;
}

}  // namespace

void RunRestore(const std::vector<BackupTemplate>& templates, const BackupManifest& manifest,
                const std::string& folder, bool force, ActionResult* result) {
    result->folder = folder;
    std::vector<int> occupied;
    if (!CheckTargets(templates, &occupied, result))
        return;
    if (!occupied.empty() && !force) {
        result->exitCode = CLI_EXIT_REFUSED;
        result->refusedToAct = true;
        result->hasSlots = true;
        result->slots = occupied;
        result->message = SlotsPhrase(occupied) + (occupied.size() == 1 ? " holds" : " hold") +
                          " a template already; nothing was written (add --force to "
                          "overwrite them)";
        return;
    }
    std::vector<int> holds;
    for (const BackupTemplate& item : templates)
        holds.push_back(item.slot);
    std::string incomplete;
    if (!manifest.complete) {
        std::vector<int> missing;
        for (const auto& range : manifest.unread) {
            for (int slot = range.first; slot <= range.second; ++slot)
                missing.push_back(slot);
        }
        incomplete = folder + " holds an incomplete backup (\"complete\": false): it holds " +
                     SlotsPhrase(holds) + "; never read: " + SlotListText(missing);
        WriteErr("quorvel-cli: " + incomplete + "; restoring what it holds\n");
    }
    result->slots = holds;
    if (!StoreAll(templates, result))
        return;
    if (!CompareAll(templates, result))
        return;
    result->hasSlots = true;
    result->message = "restored " + CountOf(templates.size(), "template") + " (" +
                      SlotsPhrase(result->slots) + ") from " + folder +
                      ", each loaded back and alike";
    if (!occupied.empty())
        result->message += "; overwritten: " + SlotListText(occupied);
    if (!incomplete.empty())
        result->message += "; " + incomplete;
}
