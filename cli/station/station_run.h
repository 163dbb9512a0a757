#pragma once
// A station: one worker thread per slot of the fixture, each finding the unit put in its slot,
// checking it and writing its record, then waiting for it to be taken out and the next put in.
// The workers share nothing but the record store (and the labels typed for them); the outbox
// brings the records to the server, when there is one, on a thread of its own.
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "cli/records/unit_record.h"
#include "cli/station/station_settings.h"
#include "cli/station/unit_labels.h"

struct StationCounts {
    size_t pass = 0;
    size_t fail = 0;
    size_t error = 0;
    size_t queued = 0;  // records not yet on the server
};

class Station {
  public:
    explicit Station(const StationSettings& settings);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Opens the record store (and names the server). false with a message.
    bool open(std::string* error);
    UnitLabels& labels() { return *labels_; }
    // Called on the slot's worker after each record is written.
    void onRecorded(std::function<void(size_t slot, const UnitRecord& record)> hook) {
        onRecorded_ = std::move(hook);
    }

    // Runs until the units asked for have their records, or until stop(). The board is written
    // through write, drawn live when that is a terminal. Returns the exit code.
    int run(const std::function<void(const std::string&)>& write, bool live);
    // The same, to a stream.
    int run(std::ostream& out, bool live) {
        return run([&out](const std::string& text) { out << text << std::flush; }, live);
    }
    // Asks the run to end: the units under test are stopped and get no record.
    void stop() { stopping_ = true; }
    StationCounts counts() const;

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<UnitLabels> labels_;
    std::function<void(size_t, const UnitRecord&)> onRecorded_;
    std::atomic<bool> stopping_{false};
};
