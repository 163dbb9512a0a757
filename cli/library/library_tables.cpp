#include "cli/library/library_tables.h"

#include <algorithm>

#include "cli/result/action_failures.h"
#include "cli/output/cli_output.h"
#include "commands/command_set.h"
#include "commands/module_commands.h"
#include "commands/module_tables.h"

namespace {

enum { LAST_PAGE = 65535 };

// Why a command's answer is not taken: "it answered ReadSystemParameters with 0x02".
std::string NotAnswered(const char* command, CommandStatus status) {
    if (status == NotAck)
        return std::string("its reply to ") + command + " was not an acknowledgement";
    if (status < 0)
        return std::string("it did not answer ") + command;
    return std::string("it answered ") + command + " with " + CodeText(status);
}

// The module's word is not taken: said once, on the error stream, and kept for the result.
void NotTaken(LibraryAnswers* answers, const std::string& why, const char* instead) {
    answers->notTold = why;
    WriteErr("quorvel-cli: the module's own tables are not used: " + why + "; " + instead + "\n");
}

// At most `most` of pages, the first and the last among them and the rest evenly between.
std::vector<int> Spread(const std::vector<int>& pages, int most) {
    if (static_cast<int>(pages.size()) <= most)
        return pages;
    std::vector<int> picked;
    size_t last = pages.size() - 1;
    for (int i = 0; i < most; ++i)
        picked.push_back(pages[last * static_cast<size_t>(i) / static_cast<size_t>(most - 1)]);
    return picked;
}

// Loads page until it answers `expected` (0, or the empty code), SLOT_ASKS times at most; the
// last answer in *code. false with the failure in result when the line failed.
bool AskFor(int page, int expected, int* code, ActionResult* result) {
    for (int ask = 1; ask <= SLOT_ASKS; ++ask) {
        CommandStatus status = LoadTemplateInto(1, page);
        if (status < 0) {
            FailAtSlot(CommandCode::LoadTemplate, status, page, "", result);
            return false;
        }
        *code = status;
        // A template where the table says empty is no stray answer: it is asked no further.
        if (status == expected || status == 0)
            return true;
    }
    return true;
}

// The index table's pages below `pages`, read into marks: the status of the first table page not
// answered, or 0. *pastEnd: a page at or past `pages` that a table page marks occupied (-1: none).
CommandStatus ReadIndex(int pages, std::vector<bool>* marks, int* pastEnd, SlotProgress* progress,
                        int* done) {
    *pastEnd = -1;
    marks->assign(static_cast<size_t>(pages), false);
    for (int table = 0; table * PAGES_PER_INDEX_TABLE < pages; ++table) {
        unsigned char bits[INDEX_TABLE_LENGTH] = {};
        CommandStatus status = ReadIndexTable(table, bits);
        ShowSlotProgress(progress, ++*done);
        if (status != 0)
            return status;
        for (int i = 0; i < PAGES_PER_INDEX_TABLE; ++i) {
            int page = table * PAGES_PER_INDEX_TABLE + i;
            if (page < pages)
                (*marks)[static_cast<size_t>(page)] = IndexTableMarks(bits, page);
            else if (IndexTableMarks(bits, page) && *pastEnd < 0)
                *pastEnd = page;
        }
    }
    return 0;
}

// The sample of the index table against LoadTemplate. "" when they agree, else what disagrees.
// false with the failure in result when the line failed.
bool CheckIndexSample(const std::vector<bool>& marks, LibraryAnswers* answers, std::string* why,
                      SlotProgress* progress, int* done, ActionResult* result) {
    std::vector<int> marked;
    std::vector<int> unmarked;
    for (size_t page = 0; page < marks.size(); ++page)
        (marks[page] ? marked : unmarked).push_back(static_cast<int>(page));
    for (int page : Spread(marked, SAMPLED_OCCUPIED)) {
        int code = -1;
        if (!AskFor(page, 0, &code, result))
            return false;
        ShowSlotProgress(progress, ++*done);
        if (code != 0) {
            *why = "its index table marks page " + std::to_string(page) +
                   " occupied, and the page answered LoadTemplate with " + CodeText(code);
            return true;
        }
    }
    int emptyCode = -1;
    for (int page : Spread(unmarked, SAMPLED_EMPTY)) {
        int code = -1;
        // The first page asked tells the empty code once it answers the same twice running.
        if (emptyCode < 0 ? !AskSteady(page, &code, result)
                          : !AskFor(page, emptyCode, &code, result))
            return false;
        ShowSlotProgress(progress, ++*done);
        if (code == 0 || code < 0 || (emptyCode >= 0 && code != emptyCode)) {
            *why = "its index table marks page " + std::to_string(page) +
                   " empty, and the page answered LoadTemplate with " +
                   (code < 0    ? std::string("a different code each time")
                    : code == 0 ? std::string("a template")
                                : CodeText(code) + ", where other empty pages answered " +
                                      CodeText(emptyCode));
            return true;
        }
        emptyCode = code;
    }
    answers->emptyCode = emptyCode;
    return true;
}

}  // namespace

bool LearnSizeFromModule(LibraryAnswers* answers, ActionResult* result) {
    SystemParameters parameters{};
    CommandStatus status = ReadSystemParameters(&parameters);
    if (status == SendFailed) {
        FailCommand(CommandCode::ReadSystemParameters, status, result);
        return false;
    }
    const char* instead = "its end is searched for";
    if (status != 0) {
        NotTaken(answers, NotAnswered("ReadSystemParameters", status), instead);
        return true;
    }
    int size = parameters.librarySize;
    if (size < 1) {
        NotTaken(answers, "its system parameters tell a library of 0 pages", instead);
        return true;
    }
    // The first page past the end it tells answers as a page past the end does: not a template.
    int endCode = -1;
    if (size <= LAST_PAGE && !AskSteady(size, &endCode, result))
        return false;
    if (size <= LAST_PAGE && endCode <= 0) {
        NotTaken(answers,
                 "its system parameters tell a library of " + std::to_string(size) +
                     " pages, and page " + std::to_string(size) + " answered LoadTemplate " +
                     (endCode == 0 ? std::string("with a template")
                                   : std::string("with a different code each time")),
                 instead);
        return true;
    }
    answers->size = size;
    answers->sizeFrom = SIZE_FROM_MODULE;
    answers->endCode = endCode;
    answers->endKnown = true;
    return true;
}

bool LearnIndexFromModule(LibraryAnswers* answers, ActionResult* result) {
    int pages = std::min(answers->size, static_cast<int>(INDEXED_PAGES_AT_MOST));
    int tables = (pages + PAGES_PER_INDEX_TABLE - 1) / PAGES_PER_INDEX_TABLE;
    SlotProgress progress = BeginShortPhaseProgress("reading the module's index table",
                                                    tables + SAMPLED_OCCUPIED + SAMPLED_EMPTY + 1);
    int done = 0;
    std::vector<bool> marks;
    int pastEnd = -1;
    CommandStatus status = ReadIndex(pages, &marks, &pastEnd, &progress, &done);
    const char* instead = "every slot is read";
    std::string why;
    if (status == SendFailed) {
        EndSlotProgress(progress);
        FailCommand(CommandCode::ReadIndexTable, status, result);
        return false;
    }
    if (status != 0)
        why = NotAnswered("ReadIndexTable", status);
    else if (pastEnd >= 0 && pages == answers->size)
        why = "its index table marks page " + std::to_string(pastEnd) +
              " occupied, past the library's end at page " + std::to_string(pages);
    else if (!CheckIndexSample(marks, answers, &why, &progress, &done, result)) {
        EndSlotProgress(progress);
        return false;
    }
    if (why.empty())
        ShowSlotProgress(&progress, progress.total);
    EndSlotProgress(progress);
    if (!why.empty()) {
        NotTaken(answers, why, instead);
        return true;
    }
    answers->indexed = marks;
    answers->indexedPages = pages;
    return true;
}

std::string SearchedEndText(const LibraryAnswers& answers) {
    return "the library's end (page " + std::to_string(answers.size) +
           ") was only searched for: the module did not tell its size (" + answers.notTold +
           "), so slots past it, and empty slots that answer as pages past the end do, are not "
           "known";
}

bool ReadingFromIndex(const LibraryAnswers& answers, int slot, SlotReading* reading) {
    if (slot < 0 || slot >= answers.indexedPages || slot >= answers.size)
        return false;
    bool occupied = answers.indexed[static_cast<size_t>(slot)];
    reading->slot = slot;
    reading->state = occupied ? SLOT_OCCUPIED : SLOT_EMPTY;
    reading->code = occupied ? 0 : answers.emptyCode;
    return true;
}

const char* SizeSourceName(LibrarySizeSource source) {
    return source == SIZE_FROM_MODULE ? "module" : source == SIZE_FROM_SEARCH ? "search" : "";
}
