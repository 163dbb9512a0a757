#pragma once
// Reading the module's library slot by slot: a slot holds a template when LoadTemplate into
// buffer 1 answers 0. The library's end is found the same way: page 65535 is past the end of any
// library that has one, and its code marks every page past the end, so a binary search finds the
// first of them in 17 loads.
#include <string>
#include <vector>

#include "cli/action_result.h"
#include "cli/library/slot_range.h"
#include "commands/bulk_transfers.h"

// The range to go through: --slots, or the whole library as far as the module answers. false with
// the failure in result.
bool ResolveSlotRange(const SlotRange& asked, SlotRange* range, ActionResult* result);

// Draws "label [###...] N%" on the error stream while slots of a range are gone through.
struct SlotProgress {
    const char* label;
    int total;
    int shown;
};
SlotProgress BeginSlotProgress(const char* label, int total);
void ShowSlotProgress(SlotProgress* progress, int done);
void EndSlotProgress(const SlotProgress& progress);

// Loads slot into buffer 1 and reads it out: 0 with its 512 bytes in bytes; otherwise the status
// (a module that sent another length than 512 is NoReply, with the length in storedLength).
CommandStatus ReadSlotTemplate(int slot, unsigned char* bytes, int* storedLength);

// Reads slot back (load, then ReadFeatures) and compares it with expected. false with the result
// filled: a failed command at the slot, said to happen while reading back what, or a difference,
// said with differs after "slot N ".
bool ReadBackSlot(int slot, const unsigned char* expected, const char* what, const char* differs,
                  ActionResult* result);

// Slots as a person reads them: "1-3, 7, 9"; "none" for none.
std::string SlotListText(const std::vector<int>& slots);
// The same with its noun: "slot 7", "slots 1-3, 7".
std::string SlotsPhrase(const std::vector<int>& slots);
// A count with its noun: "1 template", "4 templates".
std::string CountOf(size_t count, const char* noun);

// The failure of a command at a slot, and what was done before it: "no reply from the module to
// LoadTemplate at slot 12; slots 1-3 were saved".
void FailAtSlot(int commandCode, CommandStatus status, int slot, const std::string& done,
                ActionResult* result);
