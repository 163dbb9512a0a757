#include "cli/result/exit_codes.h"
#include "cli/library/library_actions.h"
#include "cli/library/library_scan.h"
#include "cli/library/library_tables.h"

void RunList(const SlotRange& asked, ActionResult* result) {
    SlotRange range;
    LibraryAnswers answers;
    if (!ResolveSlotRange(asked, &range, &answers, true, result))
        return;
    result->librarySizeFrom = SizeSourceName(answers.sizeFrom);
    result->hasSlots = true;
    result->hasUnreadable = true;
    std::vector<SlotReading> readings;
    std::vector<int> late;
    SlotProgress progress = BeginSlotProgress("list", range.last - range.first + 1);
    for (int slot = range.first; slot <= range.last; ++slot) {
        SlotReading reading;
        // The slots the module's index table covers need no load.
        if (!ReadingFromIndex(answers, slot, &reading) &&
            !ReadSlotState(slot, &answers, &reading, result)) {
            EndSlotProgress(progress);
            result->message += "; occupied before it: " + SlotListText(result->slots);
            return;
        }
        readings.push_back(reading);
        if (reading.state == SLOT_OCCUPIED)
            result->slots.push_back(slot);
        ShowSlotProgress(&progress, slot - range.first + 1);
    }
    EndSlotProgress(progress);
    if (!SettleSlots(&readings, &answers, &late, result))
        return;
    result->slots.clear();
    std::vector<SlotReading> unreadable;
    for (const SlotReading& reading : readings) {
        if (reading.state == SLOT_OCCUPIED)
            result->slots.push_back(reading.slot);
        if (reading.state == SLOT_UNREADABLE)
            unreadable.push_back(reading);
        if (reading.state == SLOT_PAST_END)
            result->pastEnd.push_back(reading.slot);
    }
    result->unreadable = SlotsOf(unreadable);
    result->message = std::to_string(result->slots.size()) + " occupied of slots " +
                      std::to_string(range.first) + "-" + std::to_string(range.last) + ": " +
                      SlotListText(result->slots);
    if (answers.emptyCode > 0)
        result->message +=
            "; the others are empty (the module answered " + CodeText(answers.emptyCode) + ")";
    if (!result->pastEnd.empty())
        result->message +=
            "; " + SlotsPhrase(result->pastEnd) + (result->pastEnd.size() == 1 ? " lies" : " lie") +
            " past the library's end (the module answered " + CodeText(answers.endCode) + ")";
    if (answers.sizeFrom == SIZE_FROM_SEARCH)
        result->message += "; " + SearchedEndText(answers);
    if (!unreadable.empty()) {
        result->exitCode = CLI_EXIT_REFUSED;
        result->message += "; unreadable: " + UnreadableText(unreadable, answers.emptyCode);
    }
}
