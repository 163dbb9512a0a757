#pragma once
// The worker of one slot: it asks the slot's port whether a unit answers, takes a label for it,
// runs its check-up, writes its record, and waits for it to be taken out.
#include <atomic>
#include <functional>
#include <string>

#include "cli/records/outbox_delivery.h"
#include "cli/records/record_store.h"
#include "cli/station/station_board.h"
#include "cli/station/station_settings.h"
#include "cli/station/unit_labels.h"

struct SlotWorkerContext {
    const StationSettings* settings;
    size_t row;  // the slot's index
    RecordStore* store;
    OutboxDelivery* outbox;  // null without a server
    UnitLabels* labels;
    StationBoard* board;
    std::atomic<bool>* stopping;
    std::string workFolder;  // the station's scratch folder: each unit's files until recorded
    // Takes one of the units asked for; false when they are all taken (or there is no end).
    std::function<bool()> claimUnit;
    // A record was written (or could not be: ok false, the message in error).
    std::function<void(const UnitRecord& record, bool ok, const std::string& error)> recorded;
};

void RunSlotWorker(const SlotWorkerContext& context);

// Whether a unit answers at the port now: its device is there and the module logs in.
// outputPath receives the probe's result; *failure says why, when the probe itself could not run
// (the program cannot be started), and is left empty otherwise.
bool UnitAnswers(const StationSettings& settings, const std::string& port,
                 const std::string& outputPath, const std::atomic<bool>* stopping,
                 std::string* failure);
