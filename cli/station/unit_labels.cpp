/*
 * Collects unit labels in a queue that a reader thread or direct add calls fill and that take and
 * wait empty by slot. The queue, its mutex, condition variable and stopping flag live in a State
 * held by shared_ptr, so a detached standard-input reader can keep using them after UnitLabels is
 * gone. Each line is trimmed and split into an optional slot and a label before it is queued.
 */
#include "cli/station/unit_labels.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include "cli/files/cli_files.h"

namespace {

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

UnitLabels::UnitLabels(std::vector<std::string> slots) : state_(std::make_shared<State>()) {
    state_->slots = std::move(slots);
}

UnitLabels::~UnitLabels() {
    stop();
}

// The flag is set under the lock so wait's predicate and the file reader see it; the file reader
// notices within one 200 ms sleep and is joined, while a standard-input reader may stay in getline
// and is detached.
void UnitLabels::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->added.notify_all();
    if (reader_.joinable()) {
        if (readsStandardInput_)
            reader_.detach();
        else
            reader_.join();
    }
}

bool UnitLabels::follow(const std::string& path, std::string* error) {
    if (path != "-" && (!PathExists(path) || IsFolder(path))) {
        *error = "--labels " + path +
                 ": no such file; give a file of labels, or - for the scanner on standard input";
        return false;
    }
    readsStandardInput_ = path == "-";
    reader_ = std::thread(ReadLoop, state_, path);
    return true;
}

void UnitLabels::ReadLoop(std::shared_ptr<State> state, std::string path) {
    if (path == "-") {
        std::string line;
        while (std::getline(std::cin, line))
            state->add(line);
        return;
    }
    // A file is read as it grows, as `tail -f` reads it: another program may append labels.
    std::ifstream in(path, std::ios::binary);
    std::string partial;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->stopping)
                return;
        }
        std::string line;
        // A last line without its line end sets eof, so its text is held in partial and joined to
        // what is appended later; a read with nothing new fails and only clears the stream for the
        // next try.
        if (std::getline(in, line)) {
            if (!in.eof()) {
                state->add(partial + line);
                partial.clear();
                continue;
            }
            partial += line;  // no line end yet: the rest may come
        }
        in.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void UnitLabels::add(const std::string& line) {
    state_->add(line);
}

void UnitLabels::State::add(const std::string& line) {
    std::string text = Trimmed(line);
    std::string slot;
    // Only a prefix naming a known slot is split off: with slot A1, "A1: X7" queues X7 for A1,
    // while "lot: X7" queues the whole line for any slot.
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        std::string named = Trimmed(text.substr(0, colon));
        if (std::find(slots.begin(), slots.end(), named) != slots.end()) {
            slot = named;
            text = Trimmed(text.substr(colon + 1));
        }
    }
    if (text.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        labels.emplace_back(slot, text);
    }
    added.notify_all();
}

std::optional<std::string> UnitLabels::take(const std::string& slot) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& labels = state_->labels;
    auto pick = std::find_if(labels.begin(), labels.end(),
                             [&](const auto& label) { return label.first == slot; });
    if (pick == labels.end())
        pick = std::find_if(labels.begin(), labels.end(),
                            [](const auto& label) { return label.first.empty(); });
    if (pick == labels.end())
        return std::nullopt;
    std::string label = pick->second;
    labels.erase(pick);
    return label;
}

std::optional<std::string> UnitLabels::wait(const std::string& slot, int waitMs) {
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // Wakes on stop or once a label this slot could take is queued; the lock is dropped before
        // take, so another caller may take that label first and nullopt is still possible.
        state_->added.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            return state_->stopping ||
                   std::any_of(state_->labels.begin(), state_->labels.end(),
                               [&](const auto& l) { return l.first.empty() || l.first == slot; });
        });
    }
    return take(slot);
}

std::string GeneratedLabel(const std::string& slot, const std::string& utcMillis) {
    std::string compact;
    // Removes each '-' and ':' from the time and keeps every other character in order.
    for (char c : utcMillis)
        if (c != '-' && c != ':')
            compact += c;
    return slot + "@" + compact;
}
