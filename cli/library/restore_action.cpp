#include "cli/action_failures.h"
#include "cli/exit_codes.h"
#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "commands/module_commands.h"

namespace {

enum { STORE_TEMPLATE_CODE = 0x06, LOAD_TEMPLATE_CODE = 0x07, WRITE_FEATURES_CODE = 0x09 };

// The target slots that hold a template already. false with the failure in result.
bool FindOccupied(const std::vector<BackupTemplate>& templates, std::vector<int>* occupied,
                  ActionResult* result) {
    for (const BackupTemplate& item : templates) {
        CommandStatus status = LoadTemplateInto(1, item.slot);
        if (status < 0) {
            FailAtSlot(LOAD_TEMPLATE_CODE, status, item.slot, "nothing was written", result);
            return false;
        }
        if (status == 0)
            occupied->push_back(item.slot);
    }
    return true;
}

bool StoreAll(const std::vector<BackupTemplate>& templates, ActionResult* result) {
    std::vector<int> done;
    for (const BackupTemplate& item : templates) {
        CommandStatus status = WriteFeatures(1, item.bytes, TEMPLATE_SIZE);
        int failedCommand = WRITE_FEATURES_CODE;
        if (status == 0) {
            status = StoreTemplate(item.slot);
            failedCommand = STORE_TEMPLATE_CODE;
        }
        if (status != 0) {
            FailAtSlot(failedCommand, status, item.slot,
                       "slots restored before it: " + SlotListText(done), result);
            result->hasSlots = true;
            result->slots = done;
            return false;
        }
        done.push_back(item.slot);
    }
    return true;
}

// Loads every restored slot back and compares its bytes with the file's.
bool CompareAll(const std::vector<BackupTemplate>& templates, ActionResult* result) {
    for (const BackupTemplate& item : templates) {
        if (!ReadBackSlot(item.slot, item.bytes, "restored slots",
                          "reads back differently from its file: the module did not store it "
                          "faithfully",
                          result))
            return false;
    }
    return true;
}

}  // namespace

void RunRestore(const std::vector<BackupTemplate>& templates, const std::string& folder, bool force,
                ActionResult* result) {
    result->folder = folder;
    std::vector<int> occupied;
    if (!FindOccupied(templates, &occupied, result))
        return;
    if (!occupied.empty() && !force) {
        result->exitCode = CLI_EXIT_REFUSED;
        result->hasSlots = true;
        result->slots = occupied;
        result->message = SlotsPhrase(occupied) + (occupied.size() == 1 ? " holds" : " hold") +
                          " a template already; nothing was written (add --force to "
                          "overwrite them)";
        return;
    }
    if (!StoreAll(templates, result) || !CompareAll(templates, result))
        return;
    result->hasSlots = true;
    for (const BackupTemplate& item : templates)
        result->slots.push_back(item.slot);
    result->message = "restored " + CountOf(templates.size(), "template") + " (" +
                      SlotsPhrase(result->slots) + ") from " + folder +
                      ", each loaded back and alike";
    if (!occupied.empty())
        result->message += "; overwritten: " + SlotListText(occupied);
}
