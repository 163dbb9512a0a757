/*
 * Classifies library slots by the module's repeated LoadTemplate answers into buffer 1, and learns
 * during the run, in a shared LibraryAnswers, which nonzero code means empty and which means past
 * the end. ResolveSlotRange or FindLibraryEnd runs first. It takes the module's told size when
 * LearnSizeFromModule accepts it; otherwise it asks page 65535 and binary-searches for the first
 * page that answers its code, filling size, insideTo and steady as it goes. ReadSlotState then
 * reads each slot against what was learned, and leaves a steady but unconfirmed code
 * SLOT_UNSETTLED for SettleSlots. SettleSlots asks unread pages nearby until two slots agree on an
 * empty code. The remaining functions format slot lists and failures, read templates back for
 * comparison, and draw a throttled progress line on the error stream.
 */
#include "cli/library/library_scan.h"

#include <cstdio>
#include <cstring>

#include "cli/library/library_tables.h"
#include "cli/output/cli_output.h"
#include "cli/result/action_failures.h"
#include "cli/result/exit_codes.h"
#include "cli/trace/frame_watch.h"
#include "commands/module_commands.h"
#include "link/tick_counter.h"

namespace {

// The highest page number asked; the end searches run over pages 0 to 65535.
enum { LAST_PAGE = 65535 };
// Other pages asked to confirm an empty code, when the slots gone through gave too few.
enum { CONFIRMING_PAGES = 16 };
// The progress display moves at least this often while items are done.
enum { PROGRESS_REDRAW_MS = 250 };
// A phase that ends sooner than this needs no progress display.
enum { SHORT_PHASE_MS = 1000 };
// The pages the search for the end asks: page 65535, sixteen halvings of 0-65535, and the
// three pages around the end found.
enum { END_SEARCH_PAGES = 1 + 16 + 3 };

// A slot inside the library gave code twice alike: two such slots make it the empty code.
void NoteSteady(LibraryAnswers* answers, int slot, int code) {
    // A 0 is a template, and a code that means past the end cannot be evidence of emptiness, so
    // neither is recorded.
    if (code == 0 || MeansPastEnd(*answers, code))
        return;
    // The set holds distinct slots, so one slot reported twice still counts once toward the two
    // needed.
    std::set<int>& slots = answers->steady[code];
    slots.insert(slot);
    // The first code to reach two distinct slots becomes the empty code and is never replaced: for
    // example, slot 10 and then slot 11 each steady on 0x0A sets emptyCode to 0x0A.
    if (answers->emptyCode < 0 && slots.size() >= 2)
        answers->emptyCode = code;
}

// Every end-search failure exits as refused and points the user to --slots.
void FailEnd(const std::string& why, ActionResult* result) {
    result->exitCode = CLI_EXIT_REFUSED;
    result->message = "the library's end cannot be told: " + why +
                      "; give --slots FROM-TO to go through a range you know";
}

bool Unsettled(int page, ActionResult* result) {
    FailEnd("page " + std::to_string(page) + " answered differently each time it was asked (" +
                std::to_string(SLOT_ASKS) + " times)",
            result);
    // Always false, so that callers can write return Unsettled(...).
    return false;
}

}  // namespace

bool MeansPastEnd(const LibraryAnswers& answers, int code) {
    // Once the module's told size is accepted, the end's code no longer marks a page as past the
    // end; slots past that size are judged by size alone.
    return answers.endKnown && code == answers.endCode && answers.sizeFrom != SIZE_FROM_MODULE;
}

// The first ask cannot match last, because last starts at -1 and negative statuses return before
// the comparison. For example, the answers 0x0A, 0x01, 0x0A, 0x01, 0x0A leave *code at -1.
bool AskSteady(int page, int* code, ActionResult* result) {
    int last = -1;
    *code = -1;
    for (int ask = 1; ask <= SLOT_ASKS; ++ask) {
        CommandStatus status = LoadTemplateInto(1, page);
        if (status < 0) {
            FailAtSlot(CommandCode::LoadTemplate, status, page, "", result);
            return false;
        }
        // A template counts after a single answer; any nonzero code needs the same value twice
        // running.
        if (status == 0 || status == last) {
            *code = status;
            return true;
        }
        last = status;
    }
    // An answer that never settled is still success for the line; the caller sees *code as -1.
    return true;
}

std::string CodeText(int code) {
    char text[8];
    // Only the low byte is printed, so 266 prints as 0x0A and -1 prints as 0xFF.
    std::snprintf(text, sizeof text, "0x%02X", code & 0xFF);
    return text;
}

bool LearnEndCode(LibraryAnswers* answers, ActionResult* result) {
    // Runs once per LibraryAnswers; LearnSizeFromModule may already have set endKnown together
    // with the end's code.
    if (answers->endKnown)
        return true;
    int code = -1;
    if (!AskSteady(LAST_PAGE, &code, result))
        return false;
    if (code < 0)
        return Unsettled(LAST_PAGE, result);
    answers->endKnown = true;
    if (code == 0) {
        // Page 65535 holds a template: the library has every page there is.
        answers->endCode = -1;
        // With endCode -1, no answer matches it, so MeansPastEnd stays false, and size 65536 puts
        // every page from 0 to 65535 inside.
        answers->size = LAST_PAGE + 1;
    } else {
        answers->endCode = code;
    }
    return true;
}

namespace {

// The halvings a binary search of pages first-last takes.
int Halvings(int first, int last) {
    int halvings = 0;
    // Counts how often the span can halve before it reaches zero: for 0 to 65535 the spans are
    // 65535, 32767, ..., 1, which gives 16. The result only sizes a progress display.
    for (int span = last - first; span > 0; span /= 2)
        ++halvings;
    return halvings;
}

// Ends a short phase's display; one that reached its end early (the range lies inside the
// library, the empty answer was confirmed by the first pages) is shown whole first.
void EndShortPhase(SlotProgress* progress, bool whole) {
    // Fills the bar to 100% when the phase finished in fewer steps than its estimated total.
    if (whole)
        ShowSlotProgress(progress, progress->total);
    EndSlotProgress(*progress);
}

// Asks page as AskSteady does, and counts it on the phase's display.
bool AskCounted(int page, int* code, ActionResult* result, SlotProgress* progress, int* asked) {
    bool answered = AskSteady(page, code, result);
    // The step is counted whether or not the ask succeeded.
    ShowSlotProgress(progress, ++*asked);
    return answered;
}

bool LearnEndCodeCounted(LibraryAnswers* answers, ActionResult* result, SlotProgress* progress,
                         int* asked) {
    bool learned = LearnEndCode(answers, result);
    ShowSlotProgress(progress, ++*asked);
    return learned;
}

bool SearchLibraryEnd(LibraryAnswers* answers, ActionResult* result, SlotProgress* progress) {
    int asked = 0;
    if (!LearnEndCodeCounted(answers, result, progress, &asked))
        return false;
    // There is no end: LearnEndCode has already set the size to 65536, and there is nothing to
    // search.
    if (answers->endCode < 0)
        return true;
    int end = answers->endCode;
    int low = 0;
    int high = LAST_PAGE;
    // A lower-bound search: pages below low answered a code other than the end's, and page high
    // answers the end's code, as 65535 is known to. It stops at the first page answering it; for a
    // 1000-page library it converges on 1000.
    while (low < high) {
        int middle = low + (high - low) / 2;
        int code = -1;
        if (!AskCounted(middle, &code, result, progress, &asked))
            return false;
        if (code < 0)
            return Unsettled(middle, result);
        if (code == end) {
            high = middle;
        } else {
            // Pages found inside the library also help learn the empty code.
            NoteSteady(answers, middle, code);
            low = middle + 1;
        }
    }
    // Confirmed on both sides: the last page inside does not answer the end's code, the first
    // two outside do.
    int size = high;
    // For size 1000 this asks pages 999 (which must be inside), 1000 and 1001 (which must both be
    // past the end).
    struct {
        int page;
        bool past;
    } sides[] = {{size - 1, false}, {size, true}, {size + 1, true}};
    for (const auto& side : sides) {
        // Pages outside 0 to 65535 are skipped: with size 0 there is no page -1, and with size
        // 65535 there is no 65536.
        if (side.page < 0 || side.page > LAST_PAGE)
            continue;
        int code = -1;
        if (!AskCounted(side.page, &code, result, progress, &asked))
            return false;
        if (code < 0)
            return Unsettled(side.page, result);
        // A mismatch in either direction fails the search, whether an inside page answers the
        // end's code or an outside page does not.
        if ((code == end) != side.past) {
            FailEnd("page " + std::to_string(side.page) + " answered " + CodeText(code) +
                        " when asked again, which does not agree with an end at page " +
                        std::to_string(size) + " (pages past the end answer " + CodeText(end) + ")",
                    result);
            return false;
        }
        // Only the inside page can help confirm the empty code.
        if (!side.past)
            NoteSteady(answers, side.page, code);
    }
    answers->size = size;
    answers->sizeFrom = SIZE_FROM_SEARCH;
    return true;
}

// --slots: whether the range reaches past the library's end, and where that end lies.
bool SearchEndInRange(const SlotRange& asked, LibraryAnswers* answers, ActionResult* result,
                      SlotProgress* progress) {
    // This counter drives the progress display only; the range is the asked parameter.
    int pages = 0;
    if (!LearnEndCodeCounted(answers, result, progress, &pages))
        return false;
    if (answers->endCode < 0)
        return true;
    int code = -1;
    if (!AskCounted(asked.last, &code, result, progress, &pages))
        return false;
    if (code < 0)
        return Unsettled(asked.last, result);
    // When the range's last page answers something other than the end's code, the whole range is
    // inside. size stays -1, and insideTo keeps ReadSlotState from marking any slot of the range
    // as past the end.
    if (code != answers->endCode) {
        answers->insideTo = asked.last;
        NoteSteady(answers, asked.last, code);
        return true;
    }
    // The range reaches past the end: the first page of it that answers the end's code.
    int low = asked.first;
    int high = asked.last;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (!AskCounted(middle, &code, result, progress, &pages))
            return false;
        if (code < 0)
            return Unsettled(middle, result);
        if (code == answers->endCode) {
            high = middle;
        } else {
            NoteSteady(answers, middle, code);
            low = middle + 1;
        }
    }
    // With a size known, ReadSlotState marks slots at or past it as past the end without loading
    // them.
    answers->size = high;
    answers->sizeFrom = SIZE_FROM_SEARCH;
    return true;
}

}  // namespace

namespace {

bool SearchWholeLibrary(LibraryAnswers* answers, ActionResult* result) {
    // The bar estimates END_SEARCH_PAGES (20) asks: page 65535, 16 halvings, and three confirming
    // pages.
    SlotProgress progress = BeginShortPhaseProgress("finding the library's end", END_SEARCH_PAGES);
    bool found = SearchLibraryEnd(answers, result, &progress);
    EndShortPhase(&progress, found);
    return found;
}

}  // namespace

bool FindLibraryEnd(LibraryAnswers* answers, ActionResult* result) {
    if (!LearnSizeFromModule(answers, result))
        return false;
    // A size accepted from the module skips the search entirely.
    return answers->sizeFrom == SIZE_FROM_MODULE || SearchWholeLibrary(answers, result);
}

bool ResolveSlotRange(const SlotRange& asked, SlotRange* range, LibraryAnswers* answers,
                      bool withIndex, ActionResult* result) {
    if (!LearnSizeFromModule(answers, result))
        return false;
    if (answers->sizeFrom == SIZE_FROM_MODULE) {
        // The library size is reported only where a size is known; the --slots search path leaves
        // it unset.
        result->librarySize = answers->size;
        *range = asked;
        if (!asked.given) {
            range->first = 0;
            range->last = answers->size - 1;
        }
        // A short range costs fewer loads than the check of the index table would.
        bool worthIt = range->last - range->first + 1 >= INDEX_WORTH_FROM;
        // LearnIndexFromModule also returns true when it rejects the table; only a line failure
        // makes this false.
        return !withIndex || !worthIt || LearnIndexFromModule(answers, result);
    }
    if (asked.given) {
        *range = asked;
        // The total is 2 + halvings: page 65535, the range's last page, and the search within the
        // range.
        SlotProgress progress = BeginShortPhaseProgress("finding the library's end",
                                                        2 + Halvings(asked.first, asked.last));
        bool found = SearchEndInRange(asked, answers, result, &progress);
        EndShortPhase(&progress, found);
        return found;
    }
    if (!SearchWholeLibrary(answers, result))
        return false;
    result->librarySize = answers->size;
    range->first = 0;
    range->last = answers->size - 1;
    // given false marks the range as the whole library.
    range->given = false;
    return true;
}

bool ReadSlotState(int slot, LibraryAnswers* answers, SlotReading* reading, ActionResult* result) {
    reading->slot = slot;
    // A size is known once it has been told, searched, or set to 65536; slots at or past it need
    // no load.
    if (answers->size >= 0 && slot >= answers->size) {
        reading->state = SLOT_PAST_END;
        reading->code = answers->endCode;
        return true;
    }
    int last = -1;
    for (int ask = 1; ask <= SLOT_ASKS; ++ask) {
        CommandStatus status = LoadTemplateInto(1, slot);
        if (status < 0) {
            FailAtSlot(CommandCode::LoadTemplate, status, slot, "", result);
            return false;
        }
        reading->code = status;
        // A template counts after one answer, as in AskSteady.
        if (status == 0) {
            reading->state = SLOT_OCCUPIED;
            return true;
        }
        // Every nonzero answer counts only when it comes twice running: one stray answer, even
        // the empty one, never loses a template.
        if (status == last) {
            if (status == answers->emptyCode) {
                reading->state = SLOT_EMPTY;
                return true;
            }
            bool endCode = MeansPastEnd(*answers, status);
            // This applies only with --slots when no size is known; slots up to insideTo are known
            // to be inside.
            if (endCode && answers->size < 0 && slot > answers->insideTo) {
                // --slots: a page that answers as page 65535 does, twice, lies past the end.
                reading->state = SLOT_PAST_END;
                return true;
            }
            // When no empty code exists yet, a steady code counts toward one. If this slot is the
            // second to give it, the code becomes the empty code and this slot is empty. For
            // example, slot 3 steady on 0x0A stays unsettled, and slot 4 steady on 0x0A is empty.
            if (!endCode && answers->emptyCode < 0) {
                NoteSteady(answers, slot, status);
                reading->state = answers->emptyCode == status ? SLOT_EMPTY : SLOT_UNSETTLED;
                return true;
            }
            // The end's code inside the library, or a code other than the empty one: asked again.
        }
        last = status;
    }
    // SLOT_ASKS answers without settling leave the slot unreadable, with its last answer kept in
    // code.
    reading->state = SLOT_UNREADABLE;
    return true;
}

namespace {

// SettleSlots, once the page to confirm from and the slots gone through are known.
bool SettleWith(std::vector<SlotReading>* readings, int from, const std::set<int>& known,
                LibraryAnswers* answers, std::vector<int>* nowOccupied, ActionResult* result,
                SlotProgress* progress) {
    int done = 0;
    // Pages are asked only inside a known size, or below page 65535 when no size is known.
    int highest = answers->size >= 0 ? answers->size - 1 : LAST_PAGE - 1;
    bool belowOpen = true;
    bool aboveOpen = true;
    // Alternates outward from the first unsettled slot (from-1, from+1, from-2, ...). It stops
    // once an empty code is learned, after 16 asked pages, or when both sides are closed.
    for (int step = 1, asked = 0;
         answers->emptyCode < 0 && asked < CONFIRMING_PAGES && (belowOpen || aboveOpen); ++step) {
        for (int page : {from - step, from + step}) {
            bool below = page < from;
            if ((below && !belowOpen) || (!below && !aboveOpen) || answers->emptyCode >= 0)
                continue;
            // Leaving the valid pages closes that side for good, which ends the loop even when
            // every nearby page was already read.
            if (page < 0 || page > highest) {
                (below ? belowOpen : aboveOpen) = false;
                continue;
            }
            // Slots already read are skipped without counting toward the 16.
            if (known.count(page))
                continue;
            int code = -1;
            if (!AskCounted(page, &code, result, progress, &done))
                return false;
            ++asked;
            // Without a known size, the end's code means this direction has crossed the end, so
            // that side is closed.
            if (MeansPastEnd(*answers, code) && answers->size < 0) {
                (below ? belowOpen : aboveOpen) = false;
                continue;
            }
            // A page that never settled (-1) or holds a template teaches nothing.
            if (code > 0)
                NoteSteady(answers, page, code);
        }
    }
    done = CONFIRMING_PAGES;  // the pages not needed are skipped
    for (SlotReading& reading : *readings) {
        if (reading.state != SLOT_UNSETTLED)
            continue;
        ShowSlotProgress(progress, ++done);
        // It gave its code twice running already.
        if (reading.code == answers->emptyCode) {
            reading.state = SLOT_EMPTY;
            continue;
        }
        // A code no other slot confirms as the empty answer: the rest of its asks. A slot whose
        // code stays unconfirmed is unreadable, never taken for empty, however steady its code.
        reading.state = SLOT_UNREADABLE;
        int last = reading.code;
        // Starts at ask 3, counting the two matching answers already given, so with SLOT_ASKS 5
        // three more asks are made. If no empty code was ever learned, status never equals -1 and
        // the slot stays unreadable.
        for (int ask = 3; ask <= SLOT_ASKS; ++ask) {
            CommandStatus status = LoadTemplateInto(1, reading.slot);
            if (status < 0) {
                FailAtSlot(CommandCode::LoadTemplate, status, reading.slot, "", result);
                return false;
            }
            reading.code = status;
            if (status == 0) {
                reading.state = SLOT_OCCUPIED;
                // A template that appears late is reported to the caller as occupied.
                nowOccupied->push_back(reading.slot);
                break;
            }
            if (status == last && status == answers->emptyCode) {
                reading.state = SLOT_EMPTY;
                break;
            }
            last = status;
        }
    }
    return true;
}

}  // namespace

bool SettleSlots(std::vector<SlotReading>* readings, LibraryAnswers* answers,
                 std::vector<int>* nowOccupied, ActionResult* result) {
    int unsettled = 0;
    for (const SlotReading& reading : *readings)
        unsettled += reading.state == SLOT_UNSETTLED ? 1 : 0;
    if (unsettled == 0)
        return true;
    // Too few slots to learn the empty code from: the pages nearest the first unsettled slot that
    // were not gone through already confirm it.
    std::set<int> known;
    // from becomes the first unsettled slot in reading order, and known holds every slot already
    // read, settled or not.
    int from = -1;
    for (const SlotReading& reading : *readings) {
        known.insert(reading.slot);
        if (from < 0 && reading.state == SLOT_UNSETTLED)
            from = reading.slot;
    }
    SlotProgress progress =
        BeginShortPhaseProgress("confirming the empty answer", CONFIRMING_PAGES + unsettled);
    bool settled = SettleWith(readings, from, known, answers, nowOccupied, result, &progress);
    EndShortPhase(&progress, settled);
    return settled;
}

std::string UnreadableText(const std::vector<SlotReading>& unreadable, int emptyCode) {
    // The map groups slots by code, so the message lists codes in ascending order, with each
    // code's slots together.
    std::map<int, std::vector<int>> byCode;
    for (const SlotReading& reading : unreadable)
        byCode[reading.code].push_back(reading.slot);
    std::string text;
    for (const auto& code : byCode) {
        if (!text.empty())
            text += "; ";
        text += SlotsPhrase(code.second) + " could not be read (asked " +
                std::to_string(SLOT_ASKS) + " times, the module answered " + CodeText(code.first);
        // The wording depends on whether an empty code was learned to contrast with.
        if (emptyCode > 0)
            text +=
                ", neither a template nor this module's empty answer " + CodeText(emptyCode) + ")";
        else
            text += ", and no other slot of the library answered so: not known to mean empty)";
    }
    return text;
}

std::vector<int> SlotsOf(const std::vector<SlotReading>& readings) {
    std::vector<int> slots;
    for (const SlotReading& reading : readings)
        slots.push_back(reading.slot);
    return slots;
}

SlotProgress BeginSlotProgress(const char* label, int total) {
    // When the error stream is not a terminal, total is 0, which silences both ShowSlotProgress
    // and EndSlotProgress. shown -1 means nothing has been drawn yet, and quietMs 0 allows drawing
    // from the first call.
    return {label, ErrIsTerminal() ? total : 0, -1, 0, PlatformTickCount(), 0};
}

SlotProgress BeginShortPhaseProgress(const char* label, int total) {
    SlotProgress progress = BeginSlotProgress(label, total);
    progress.quietMs = SHORT_PHASE_MS;
    return progress;
}

void ShowSlotProgress(SlotProgress* progress, int done) {
    if (progress->total <= 0)
        return;
    // Capped at 100; for example, 5 of 20 gives 25.
    int percent = done >= progress->total ? 100 : done * 100 / progress->total;
    unsigned long now = PlatformTickCount();
    // Nothing is drawn until the quiet period has passed since the phase began.
    if (progress->shown < 0 && ElapsedMs(static_cast<uint32_t>(progress->beganAt),
                                         static_cast<uint32_t>(now)) < progress->quietMs)
        return;
    // An unchanged percent is redrawn only after 250 ms.
    if (percent == progress->shown && ElapsedMs(static_cast<uint32_t>(progress->drawnAt),
                                                static_cast<uint32_t>(now)) < PROGRESS_REDRAW_MS)
        return;
    progress->shown = percent;
    progress->drawnAt = now;
    WriteErr(ProgressBar(percent, progress->label) + " (" + std::to_string(done) + "/" +
             std::to_string(progress->total) + ")");
}

void EndSlotProgress(const SlotProgress& progress) {
    // A newline is written only when a bar was actually drawn, so a quiet phase leaves no empty
    // line.
    if (progress.total > 0 && progress.shown >= 0)
        WriteErr("\n");
}

CommandStatus ReadSlotTemplate(int slot, unsigned char* bytes, int* storedLength) {
    *storedLength = 0;
    CommandStatus status = LoadTemplateInto(1, slot);
    if (status != 0)
        return status;
    status = ReadFeatures(bytes, storedLength);
    // A wrong length becomes NoReply, with the received length left in *storedLength.
    if (status == 0 && *storedLength != TEMPLATE_SIZE)
        return NoReply;
    return status;
}

CommandStatus ReadSlotTemplateAgain(int slot, unsigned char* bytes, int* storedLength,
                                    int* failedCommand) {
    CommandStatus status = NoReply;
    for (int ask = 1; ask <= SLOT_ASKS; ++ask) {
        *storedLength = 0;
        *failedCommand = CommandCode::LoadTemplate;
        status = LoadTemplateInto(1, slot);
        if (status == 0) {
            *failedCommand = CommandCode::ReadFeatures;
            status = ReadFeatures(bytes, storedLength);
            if (status == 0 && *storedLength != TEMPLATE_SIZE)
                return NoReply;
        }
        // Success (0) and line failures (negative) return at once; only positive codes are
        // retried, and the last positive code is returned after SLOT_ASKS asks.
        if (status <= 0)
            return status;
    }
    return status;
}

bool ReadBackSlot(int slot, const unsigned char* expected, const char* what, const char* differs,
                  ActionResult* result) {
    unsigned char bytes[TEMPLATE_SIZE];
    int length = 0;
    int failedCommand = CommandCode::LoadTemplate;
    CommandStatus status = ReadSlotTemplateAgain(slot, bytes, &length, &failedCommand);
    if (status != 0) {
        FailAtSlot(failedCommand, status, slot,
                   std::string("while reading the ") + what + " back" +
                       (status > 0 ? " (asked " + std::to_string(SLOT_ASKS) + " times)" : ""),
                   result);
        return false;
    }
    if (std::memcmp(bytes, expected, TEMPLATE_SIZE) != 0) {
        // Bytes that differ from what was expected fail with the no-reply exit code.
        result->exitCode = CLI_EXIT_NO_REPLY;
        result->message = "slot " + std::to_string(slot) + " " + differs;
        return false;
    }
    return true;
}

std::string SlotListText(const std::vector<int>& slots) {
    std::string text;
    for (size_t i = 0; i < slots.size();) {
        size_t end = i;
        // Extends the run while the next slot is one higher, so {1,2,3,7,9} gives "1-3, 7, 9";
        // unsorted input simply lists its entries one by one.
        while (end + 1 < slots.size() && slots[end + 1] == slots[end] + 1)
            ++end;
        if (!text.empty())
            text += ", ";
        text += std::to_string(slots[i]);
        if (end > i)
            text += "-" + std::to_string(slots[end]);
        i = end + 1;
    }
    return text.empty() ? "none" : text;
}

std::string SlotsPhrase(const std::vector<int>& slots) {
    if (slots.empty())
        return "no slot";
    return (slots.size() == 1 ? "slot " : "slots ") + SlotListText(slots);
}

std::string CountOf(size_t count, const char* noun) {
    // The plural adds an "s" for every count other than 1, including 0.
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void FailAtSlot(int commandCode, CommandStatus status, int slot, const std::string& done,
                ActionResult* result) {
    // FailCommand's message comes first, followed by the slot and then what was done, if anything.
    FailCommand(commandCode, status, result);
    result->message += " at slot " + std::to_string(slot);
    if (!done.empty())
        result->message += "; " + done;
}
