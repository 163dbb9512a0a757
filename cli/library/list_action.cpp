#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "commands/module_commands.h"

namespace {

enum { LOAD_TEMPLATE_CODE = 0x07 };

}  // namespace

void RunList(const SlotRange& asked, ActionResult* result) {
    SlotRange range;
    if (!ResolveSlotRange(asked, &range, result))
        return;
    result->hasSlots = true;
    SlotProgress progress = BeginSlotProgress("list", range.last - range.first + 1);
    for (int slot = range.first; slot <= range.last; ++slot) {
        CommandStatus status = LoadTemplateInto(1, slot);
        if (status < 0) {
            EndSlotProgress(progress);
            FailAtSlot(LOAD_TEMPLATE_CODE, status, slot,
                       "occupied before it: " + SlotListText(result->slots), result);
            return;
        }
        if (status == 0)
            result->slots.push_back(slot);
        ShowSlotProgress(&progress, slot - range.first + 1);
    }
    EndSlotProgress(progress);
    result->message = std::to_string(result->slots.size()) + " occupied of slots " +
                      std::to_string(range.first) + "-" + std::to_string(range.last) + ": " +
                      SlotListText(result->slots);
}
