/*
 * Turns the control channel's fault text into Fault records and holds the armed ones until
 * commands use them up. The kKinds table ties each kind to its name and to the value it uses when
 * none is given, and ValueOf, FaultName and ParseFaultKind all read that table. ParseFault checks
 * a line word by word and then against limits that depend on the kind. FaultPlan::arm stores the
 * result, and FaultPlan::take picks the faults that match each command and drops those with no
 * uses left.
 */
#include "sim/faults.h"

#include <sstream>

#include "commands/command_set.h"

namespace sim {
namespace {

// One row per fault kind: its name on the control channel and the value ValueOf falls back to.
struct KindName {
    FaultKind kind;
    const char* name;
    int defaultValue;
};

// Lookups stop at the first row of a kind, and EntryOf falls back to row 0 (no-reply, value 0).
const KindName kKinds[] = {
    {FaultKind::NoReply, "no-reply", 0},
    {FaultKind::Noise, "noise", 3},
    {FaultKind::BadChecksum, "bad-checksum", 0},
    {FaultKind::Split, "split", 200},
    {FaultKind::WrongPacketId, "wrong-packet-id", 8},
    {FaultKind::Code, "code", 1},
    {FaultKind::StopStream, "stop-stream", 0},
    {FaultKind::OversizeStream, "oversize-stream", 0},
    {FaultKind::AckInStream, "ack-in-stream", 1},
    {FaultKind::Delay, "delay", 1000},
    {FaultKind::IndexFlip, "index-flip", 0},
};

// Linear search; the fallback is reached only for a kind with no row in kKinds.
const KindName& EntryOf(FaultKind kind) {
    for (const KindName& entry : kKinds) {
        if (entry.kind == kind)
            return entry;
    }
    return kKinds[0];
}

// The whole text must be consumed, so "12ab" in base 10 fails, as does any result below 0 or above
// `highest`; for example "ff" in base 16 with highest 255 gives 255, and "100" gives 256 and
// fails. The 8-character cap keeps every accepted text within what a long holds.
bool ParseNumber(const std::string& text, int base, long highest, long* value) {
    if (text.empty() || text.size() > 8)
        return false;
    size_t used = 0;
    long number = 0;
    try {
        // stol throws when there are no digits or the number overflows; both cases become false.
        number = std::stol(text, &used, base);
    } catch (...) {
        return false;
    }
    if (used != text.size() || number < 0 || number > highest)
        return false;
    *value = number;
    return true;
}

}  // namespace

// kDefaultValue (-1) marks a value that was not given, so an explicit 0 is kept as 0.
int ValueOf(const Fault& fault) {
    return fault.value == kDefaultValue ? EntryOf(fault.kind).defaultValue : fault.value;
}

int DefaultCommandOf(FaultKind kind) {
    return kind == FaultKind::IndexFlip ? static_cast<int>(CommandCode::ReadIndexTable)
                                        : static_cast<int>(kAnyCommand);
}

const char* FaultName(FaultKind kind) {
    return EntryOf(kind).name;
}

bool ParseFaultKind(const std::string& name, FaultKind* kind) {
    for (const KindName& entry : kKinds) {
        if (name == entry.name) {
            *kind = entry.kind;
            return true;
        }
    }
    return false;
}

// A word without '=' gets an empty argument, which ParseNumber refuses, so it is reported as a bad
// option. A later key=value replaces an earlier one with the same key. *fault is written only on
// success.
bool ParseFault(const std::string& text, Fault* fault, std::string* reason) {
    std::istringstream words(text);
    std::string word;
    Fault parsed;
    if (!(words >> word) || !ParseFaultKind(word, &parsed.kind)) {
        *reason = "unknown fault kind";
        return false;
    }
    // Set before the options are read, so that cmd= can override it.
    parsed.command = DefaultCommandOf(parsed.kind);
    while (words >> word) {
        size_t equals = word.find('=');
        std::string key = word.substr(0, equals);
        std::string argument = equals == std::string::npos ? "" : word.substr(equals + 1);
        long number = 0;
        if (key == "cmd" && ParseNumber(argument, 16, 255, &number)) {
            parsed.command = static_cast<int>(number);
        } else if (key == "page" && ParseNumber(argument, 10, 65535, &number)) {
            parsed.page = static_cast<int>(number);
        } else if (key == "times" && ParseNumber(argument, 10, 1000000, &number) && number > 0) {
            parsed.times = static_cast<uint32_t>(number);
        } else if (key == "value" && ParseNumber(argument, 10, 10000000, &number)) {
            parsed.value = static_cast<int>(number);
        } else {
            *reason = "bad option " + word;
            return false;
        }
    }
    // These checks run after all options because the limits depend on the kind; an unset value
    // (-1) passes each of them and is later replaced by the kind's default.
    bool codeKind = parsed.kind == FaultKind::Code || parsed.kind == FaultKind::AckInStream;
    if (codeKind && parsed.value != kDefaultValue && (parsed.value < 1 || parsed.value > 255)) {
        *reason = "a confirmation code is 1 to 255";
        return false;
    }
    if (parsed.kind == FaultKind::IndexFlip && parsed.value > 65535) {
        *reason = "index-flip names a library page, 0 to 65535";
        return false;
    }
    if (parsed.kind == FaultKind::OversizeStream && parsed.value == 0) {
        *reason = "an oversize stream carries at least 1 byte more";
        return false;
    }
    // Besides values above 255, the id 7 is refused, as the reason text says.
    if (parsed.kind == FaultKind::WrongPacketId && parsed.value != kDefaultValue &&
        (parsed.value > 255 || parsed.value == 7)) {
        *reason = "a wrong packet id is 0 to 255 but not 7";
        return false;
    }
    *fault = parsed;
    return true;
}

// A fault with no uses left is dropped without a word.
void FaultPlan::arm(const Fault& fault) {
    if (fault.times > 0)
        faults_.push_back(fault);
}

// Armed faults are scanned in order, and only the first match of each kind is taken. A later fault
// of the same kind stays armed and keeps its count: with two noise faults armed, each with
// times=1, the first command takes the first fault and the next command takes the second. A fault
// with a page set never matches a call made with kAnyPage.
std::vector<Fault> FaultPlan::take(uint8_t command, int page) {
    std::vector<Fault> taken;
    for (Fault& fault : faults_) {
        if (fault.command != kAnyCommand && fault.command != command)
            continue;
        if (fault.page != kAnyPage && fault.page != page)
            continue;
        bool seen = false;
        for (const Fault& other : taken)
            seen = seen || other.kind == fault.kind;
        if (seen)
            continue;
        taken.push_back(fault);
        // The count is lowered in the plan; the copy in `taken` keeps the count it had before.
        --fault.times;
    }
    // Rebuilt in order without the used-up faults, so the first armed still come first next time.
    std::vector<Fault> left;
    for (const Fault& fault : faults_) {
        if (fault.times > 0)
            left.push_back(fault);
    }
    faults_.swap(left);
    return taken;
}

}  // namespace sim
