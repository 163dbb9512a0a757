#pragma once
// The labels of the units, as a barcode scanner types them (a line each, on standard input) or
// as a file lists them (read as it grows). A line is "LABEL", for the next unit to answer at any
// slot, or "SLOT: LABEL", for the next unit at that slot. Without a source, each unit is labelled
// by its slot and the time it was found.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class UnitLabels {
  public:
    // slots: the names a "SLOT: LABEL" line may give.
    explicit UnitLabels(std::vector<std::string> slots);
    ~UnitLabels();
    UnitLabels(const UnitLabels&) = delete;
    UnitLabels& operator=(const UnitLabels&) = delete;

    // Reads lines from path ("-" for standard input) on a thread of its own. false with a message.
    bool follow(const std::string& path, std::string* error);
    // One line, as typed.
    void add(const std::string& line);
    // The label for the next unit at slot: one given for that slot first, else the oldest one
    // given for any; none when there is none yet.
    std::optional<std::string> take(const std::string& slot);
    // Waits up to waitMs for a label for slot.
    std::optional<std::string> wait(const std::string& slot, int waitMs);
    void stop();

  private:
    // Shared with the reader, which may outlive the labels: a read of standard input cannot be
    // woken, so that reader is let go at the end rather than joined.
    struct State {
        std::vector<std::string> slots;
        std::mutex mutex;
        std::condition_variable added;
        std::deque<std::pair<std::string, std::string>> labels;  // slot ("" for any), label
        bool stopping = false;
        void add(const std::string& line);
    };
    static void ReadLoop(std::shared_ptr<State> state, std::string path);

    std::shared_ptr<State> state_;
    std::thread reader_;
    bool readsStandardInput_ = false;
};

// A label for a unit that has none: the slot and the time, "slot-3@20261213T080000.250Z".
std::string GeneratedLabel(const std::string& slot, const std::string& utcMillis);
