#include "cli/library/library_scan.h"

#include <cstring>

#include "cli/action_failures.h"
#include "cli/cli_output.h"
#include "cli/exit_codes.h"
#include "cli/trace/frame_watch.h"
#include "commands/module_commands.h"

namespace {

enum { LOAD_TEMPLATE_CODE = 0x07, READ_FEATURES_CODE = 0x08, LAST_PAGE = 65535 };

}  // namespace

bool ResolveSlotRange(const SlotRange& asked, SlotRange* range, ActionResult* result) {
    if (asked.given) {
        *range = asked;
        return true;
    }
    CommandStatus endCode = LoadTemplateInto(1, LAST_PAGE);
    if (endCode < 0) {
        FailAtSlot(LOAD_TEMPLATE_CODE, endCode, LAST_PAGE, "", result);
        return false;
    }
    int size = LAST_PAGE + 1;
    if (endCode != 0) {
        // The first page that answers as page 65535 does: every page below it is in the library.
        int low = 0;
        int high = LAST_PAGE;
        while (low < high) {
            int middle = low + (high - low) / 2;
            CommandStatus status = LoadTemplateInto(1, middle);
            if (status < 0) {
                FailAtSlot(LOAD_TEMPLATE_CODE, status, middle, "", result);
                return false;
            }
            if (status == endCode) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        size = high;
    }
    result->librarySize = size;
    range->first = 0;
    range->last = size - 1;
    range->given = false;
    return true;
}

SlotProgress BeginSlotProgress(const char* label, int total) {
    return {label, ErrIsTerminal() ? total : 0, -1};
}

void ShowSlotProgress(SlotProgress* progress, int done) {
    if (progress->total <= 0)
        return;
    int percent = done >= progress->total ? 100 : done * 100 / progress->total;
    if (percent == progress->shown)
        return;
    progress->shown = percent;
    WriteErr(ProgressBar(percent, progress->label));
}

void EndSlotProgress(const SlotProgress& progress) {
    if (progress.total > 0 && progress.shown >= 0)
        WriteErr("\n");
}

CommandStatus ReadSlotTemplate(int slot, unsigned char* bytes, int* storedLength) {
    *storedLength = 0;
    CommandStatus status = LoadTemplateInto(1, slot);
    if (status != 0)
        return status;
    status = ReadFeatures(bytes, storedLength);
    if (status == 0 && *storedLength != TEMPLATE_SIZE)
        return NoReply;
    return status;
}

bool ReadBackSlot(int slot, const unsigned char* expected, const char* what, const char* differs,
                  ActionResult* result) {
    unsigned char bytes[TEMPLATE_SIZE];
    int length = 0;
    CommandStatus status = ReadSlotTemplate(slot, bytes, &length);
    if (status != 0) {
        FailAtSlot(status > 0 ? LOAD_TEMPLATE_CODE : READ_FEATURES_CODE, status, slot,
                   std::string("while reading the ") + what + " back", result);
        return false;
    }
    if (std::memcmp(bytes, expected, TEMPLATE_SIZE) != 0) {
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
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void FailAtSlot(int commandCode, CommandStatus status, int slot, const std::string& done,
                ActionResult* result) {
    FailCommand(commandCode, status, result);
    result->message += " at slot " + std::to_string(slot);
    if (!done.empty())
        result->message += "; " + done;
}
