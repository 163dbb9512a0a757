#pragma once
// Reading the module's library slot by slot. A slot holds a template when LoadTemplate into
// buffer 1 answers 0. Every other answer is a code, and the command layer gives a nonzero code no
// meaning: the console learns from this module's own consistent answers which code means "empty"
// and which "past the end", and takes a code as one of them only then.
//
// - The end: page 65535 lies past the end of any library that has one. Its code, asked twice and
//   alike, is the end's code; a binary search of answers that each came twice alike finds the
//   first page that answers it, and the pages on both sides of it are asked again to confirm it.
// - Empty: a code that two slots inside the library each answered twice alike (and that is not
//   the end's code). A slot is empty when it answers that code twice running: one stray answer,
//   even the empty one, is asked again.
// - Any other nonzero answer is asked again, up to SLOT_ASKS times in all; a slot whose answer
//   never settles on 0 or the empty code twice running is unreadable, named with its code, never
//   taken for empty (nor is a steady code that no other slot confirms as the empty one).
// Where the module tells its library's size and its index table of occupied pages, and they agree
// with its LoadTemplate answers, what it tells is taken instead (library_tables.h): the empty code
// then comes from pages the index table calls empty, and the end needs no search.
// A failure of the line (no reply, a frame that failed verification, Ctrl-C) stops the run.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/result/action_result.h"
#include "cli/library/slot_range.h"
#include "commands/bulk_transfers.h"

// How many times in all a slot is asked before its answer counts as persistent.
enum { SLOT_ASKS = 5 };

enum SlotState {
    SLOT_OCCUPIED,
    SLOT_EMPTY,
    SLOT_PAST_END,    // the end's code, at a page past the end (or with --slots, asked twice)
    SLOT_UNSETTLED,   // a steady code that is not yet known to mean empty: see SettleSlots
    SLOT_UNREADABLE,  // a nonzero answer that persisted, or that contradicts what was learned
};

struct SlotReading {
    int slot = -1;
    SlotState state = SLOT_UNREADABLE;
    int code = 0;  // the module's last answer
};

// Where the library's size came from.
enum LibrarySizeSource {
    SIZE_NOT_LOOKED_FOR,  // --slots, the whole range answered from inside the library
    SIZE_FROM_MODULE,     // its system parameters, checked against the page past that end
    SIZE_FROM_SEARCH,     // the search for the first page that answers the end's code
};

// What this module's answers mean, as learned in this run.
struct LibraryAnswers {
    int endCode = -1;       // the code of every page past the end; -1: not known (or no end)
    bool endKnown = false;  // page 65535 was asked: endCode is known, or the library has no end
    int size = -1;          // the library's pages, when its end was looked for; -1: not looked for
    int insideTo = -1;      // --slots: the pages up to this one are known to be inside the library
    int emptyCode = -1;     // the code of an empty slot; -1: not learned yet
    std::map<int, std::set<int>> steady;  // code: the slots inside that gave it twice alike
    LibrarySizeSource sizeFrom = SIZE_NOT_LOOKED_FOR;
    std::string notTold;  // why the module's own word was not taken: "it answered ... with 0x02"
    // The module's index table, where it agreed with the pages loaded to check it: indexed[p] for
    // the pages p below indexedPages.
    int indexedPages = 0;
    std::vector<bool> indexed;
};

// True when code at a page means that the page lies past the end: the end's code, where the end
// was not told by the module (a module may answer an empty page as it answers a page past the end).
bool MeansPastEnd(const LibraryAnswers& answers, int code);

// The range to go through: --slots, or the whole library. The module's system parameters are
// asked first: where the size they tell checks out, the library is that size. Otherwise, without
// --slots, the whole library as far as the module answers (its end found and confirmed); with
// --slots, the end's code is learned (page 65535 asked twice) and the range's last slot asked:
// when it answers the end's code, the end is searched for within the range as above; otherwise the
// whole range is inside. false with the failure in result.
// With withIndex, the module's index table is read too (list and backup) unless the range holds
// fewer than INDEX_WORTH_FROM slots: the slots it calls empty then need no load.
bool ResolveSlotRange(const SlotRange& asked, SlotRange* range, LibraryAnswers* answers,
                      bool withIndex, ActionResult* result);
// The library's size (answers->size): as the module tells it, where that checks out, or else
// found and confirmed by the search. false with the failure in result.
bool FindLibraryEnd(LibraryAnswers* answers, ActionResult* result);
// Asks page until it answers 0, or the same code twice running, at most SLOT_ASKS times.
// *code: the answer (-1 when it never settled). false with result filled when the line failed.
bool AskSteady(int page, int* code, ActionResult* result);
// Asks page 65535 twice for the end's code, once per run. false with the failure in result.
bool LearnEndCode(LibraryAnswers* answers, ActionResult* result);

// Reads what slot holds, asking again as above. false with the failure in result when the line
// failed.
bool ReadSlotState(int slot, LibraryAnswers* answers, SlotReading* reading, ActionResult* result);
// Settles the readings left SLOT_UNSETTLED: when no empty code has been learned yet, other slots
// of the library that were not gone through (the nearest first, at most a few) confirm one;
// then each unsettled slot is empty when its code is the empty code, and is otherwise asked again
// up to SLOT_ASKS times (empty only on the empty code twice running, else unreadable). A slot that
// turns out occupied is listed in nowOccupied. false with the failure in result when the line
// failed.
bool SettleSlots(std::vector<SlotReading>* readings, LibraryAnswers* answers,
                 std::vector<int>* nowOccupied, ActionResult* result);

// "slot 600 could not be read (asked 5 times, the module answered 0x01, neither a template nor
// this module's empty answer 0x0A)", for one slot or a list; emptyCode -1 when none was learned.
std::string UnreadableText(const std::vector<SlotReading>& unreadable, int emptyCode);
// "0x0A".
std::string CodeText(int code);

// Draws "label [###...] N% (done/total)" on the error stream while the items of a phase are gone
// through: at every new percent, and at least every quarter second while items are done. Only on
// a terminal; EndSlotProgress ends the phase with a line of its own.
struct SlotProgress {
    const char* label;
    int total;
    int shown;
    unsigned long drawnAt;
    unsigned long beganAt;
    unsigned long quietMs;  // nothing is drawn before the phase has lasted this long
};
SlotProgress BeginSlotProgress(const char* label, int total);
// The same for a phase that is over in a moment on a fast line (the search for the library's end,
// the confirmation of the empty answer) but takes seconds on a slow one: drawn only once it has
// lasted a second, so that a quick run shows no line for it.
SlotProgress BeginShortPhaseProgress(const char* label, int total);
void ShowSlotProgress(SlotProgress* progress, int done);
void EndSlotProgress(const SlotProgress& progress);

// Loads slot into buffer 1 and reads it out: 0 with its 512 bytes in bytes; otherwise the status
// (a module that sent another length than 512 is NoReply, with the length in storedLength).
CommandStatus ReadSlotTemplate(int slot, unsigned char* bytes, int* storedLength);
// The same, asked again while the module answers a nonzero code, up to SLOT_ASKS times; code 0
// with the bytes, the last code, or the line's failure (negative).
CommandStatus ReadSlotTemplateAgain(int slot, unsigned char* bytes, int* storedLength,
                                    int* failedCommand);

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
// The slots of readings.
std::vector<int> SlotsOf(const std::vector<SlotReading>& readings);

// The failure of a command at a slot, and what was done before it: "no reply from the module to
// LoadTemplate at slot 12; slots 1-3 were saved".
void FailAtSlot(int commandCode, CommandStatus status, int slot, const std::string& done,
                ActionResult* result);
