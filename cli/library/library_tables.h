#pragma once
// What the module says of its own library, taken only where its own LoadTemplate answers agree.
//
// - The size: ReadSystemParameters tells the library's pages. The first page past that end must
//   answer a nonzero code, twice alike (it becomes the end's code); a page there that holds a
//   template, or a size of 0, means the module's word is not taken.
// - The occupied pages: ReadIndexTable, one bit a page, 256 pages a table page, 1,024 pages in
//   all. No page past the end may be marked. Then a sample is loaded: up to SAMPLED_OCCUPIED of
//   the pages it marks (the first, the last and those evenly between) must hold a template, and up
//   to SAMPLED_EMPTY of those it leaves unmarked must each answer one and the same nonzero code,
//   which is then this module's empty code (a refusal is asked again, SLOT_ASKS times in all).
//
// A module that does not answer either command, or whose answers disagree, is read as before: its
// whole library slot by slot, and its end searched for when not even its size was taken. Why is
// said on the error stream and kept in answers->notTold.
#include "cli/result/action_result.h"
#include "cli/library/library_scan.h"

enum { SAMPLED_OCCUPIED = 16, SAMPLED_EMPTY = 32 };
// A range of fewer slots is read slot by slot: its own loads cost less than the table's check.
enum { INDEX_WORTH_FROM = 16 };
// The pages an index table covers: 4 table pages of 256.
enum { INDEXED_PAGES_AT_MOST = 1024 };

// Takes the library's size from the module when it checks out (answers->size, sizeFrom
// SIZE_FROM_MODULE, endCode); otherwise leaves answers as they were, with notTold set. false with
// the failure in result only when the line failed.
bool LearnSizeFromModule(LibraryAnswers* answers, ActionResult* result);

// After LearnSizeFromModule took the size: the index table, checked as above (answers->indexed,
// indexedPages, emptyCode). Leaves them unset, with notTold set, when it does not check out. false
// with the failure in result only when the line failed.
bool LearnIndexFromModule(LibraryAnswers* answers, ActionResult* result);

// The reading of slot that the index table gives, where it covers the slot: true with reading
// filled (occupied with code 0, or empty with the empty code).
bool ReadingFromIndex(const LibraryAnswers& answers, int slot, SlotReading* reading);

// "module", "search" or "" (not looked for), as the result and the manifest name the source.
const char* SizeSourceName(LibrarySizeSource source);

// What a run whose size came from the search says of itself: "the library's end (page 3) was only
// searched for: the module did not tell its size (it answered ReadSystemParameters with 0x02), so
// slots past it, and empty slots that answer as pages past the end do, are not known".
std::string SearchedEndText(const LibraryAnswers& answers);
