/*
 * Runs a station. open sets up the SQLite store, the server and its outbox when a URL is given,
 * the label follower when a path is given, and a scratch folder of its own. run starts one worker
 * thread per slot and keeps the main thread drawing the board until enough units have records or a
 * stop is asked for. Workers claim units and report records through two callbacks that update the
 * shared counts under one mutex and wake the main thread. run uses what open set up, so open comes
 * first. The destructor stops the labels and the outbox and deletes the scratch folder.
 */
#include "cli/station/station_run.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/result/exit_codes.h"
#include "cli/records/outbox_delivery.h"
#include "cli/records/record_server.h"
#include "cli/records/record_store.h"
#include "cli/station/slot_worker.h"
#include "cli/station/station_board.h"
#include "cli/trace/line_monitor.h"

namespace {

// How often the live table is drawn again.
constexpr int kDrawMs = 250;

// A scratch folder of the station's own, for the units' files until they are recorded.
bool MakeWorkFolder(std::string* folder, std::string* error) {
    std::error_code failed;
    std::filesystem::path base = std::filesystem::temp_directory_path(failed);
    if (failed) {
        *error = "no folder for temporary files: " + failed.message();
        return false;
    }
    // Named after the first 12 characters of a new record id. When create_directory returns false
    // with no error, the folder existed already, and that is reported rather than the folder being
    // reused.
    std::filesystem::path made = base / ("quorvel-station-" + NewRecordId().substr(0, 12));
    if (!std::filesystem::create_directory(made, failed)) {
        *error = made.string() + ": " + (failed ? failed.message() : "exists already");
        return false;
    }
    // Access is narrowed to the owner. The result in failed is not looked at after this call.
    std::filesystem::permissions(made, std::filesystem::perms::owner_all, failed);
    *folder = made.string();
    return true;
}

}  // namespace

// State shared by the main thread and the workers' callbacks. mutex guards counts, claimed,
// recorded and unwritten: claimed counts units started, recorded counts units finished, and
// unwritten counts records whose write reported failure.
struct Station::Shared {
    StationSettings settings;
    RecordStore store;
    std::unique_ptr<RecordServer> server;
    std::unique_ptr<OutboxDelivery> outbox;
    std::string workFolder;
    mutable std::mutex mutex;
    std::condition_variable recordedOne;  // wakes the main thread at once after each record
    StationCounts counts;
    size_t claimed = 0;
    size_t recorded = 0;
    size_t unwritten = 0;
};

Station::Station(const StationSettings& settings) : shared_(std::make_unique<Shared>()) {
    shared_->settings = settings;
    std::vector<std::string> names;
    for (const StationSlot& slot : settings.slots)
        names.push_back(slot.name);
    labels_ = std::make_unique<UnitLabels>(names);
}

// Runs whether or not run did. It stops the labels and the outbox again, then removes the scratch
// folder with whatever is still in it, ignoring errors.
Station::~Station() {
    labels_->stop();
    if (shared_->outbox)
        shared_->outbox->stop();
    if (!shared_->workFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(shared_->workFolder, ignored);
    }
}

// Stops at the first step that fails. Whatever was opened before that step is left for the
// destructor.
bool Station::open(std::string* error) {
    Shared& s = *shared_;
    if (!s.store.open(s.settings.database, error))
        return false;
    if (!s.settings.serverUrl.empty()) {
        if (!RecordServerUrlAccepted(s.settings.serverUrl, error))
            return false;
        s.server = std::make_unique<RecordServer>(s.settings.serverUrl);
        s.outbox =
            std::make_unique<OutboxDelivery>(&s.store, s.server.get(), s.settings.outboxRetryMs);
    }
    if (!s.settings.labelsPath.empty() && !labels_->follow(s.settings.labelsPath, error))
        return false;
    return MakeWorkFolder(&s.workFolder, error);
}

StationCounts Station::counts() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    StationCounts counts = shared_->counts;
    std::vector<std::string> queued;
    std::string ignored;
    // queued is the number of ids the store lists as waiting, up to a million. It stays 0 with no
    // outbox or when the query fails. The whole snapshot is taken under the shared mutex, so its
    // counts agree with each other.
    if (shared_->outbox && shared_->store.queued(1000000, &queued, &ignored))
        counts.queued = queued.size();
    return counts;
}

int Station::run(const std::function<void(const std::string&)>& write, bool live) {
    Shared& s = *shared_;
    std::vector<std::string> names;
    for (const StationSlot& slot : s.settings.slots)
        names.push_back(slot.name);
    StationBoard board(names, write, live);
    board.say("station " + s.settings.station + ": " + std::to_string(names.size()) +
              " slots, records in " + s.settings.database +
              (s.server ? " and on " + RecordServerShownUrl(s.settings.serverUrl) : "") +
              ", limits " + s.settings.limits.version);
    if (s.outbox)
        s.outbox->start();

    // wanted 0 means no limit: claimUnit always agrees, and the loop below ends only through
    // stop() or Ctrl-C.
    const size_t wanted = static_cast<size_t>(s.settings.units);
    std::vector<std::thread> workers;
    for (size_t row = 0; row < s.settings.slots.size(); ++row) {
        SlotWorkerContext context{
            &s.settings,  row, &s.store, s.outbox.get(), labels_.get(), &board, &stopping_,
            s.workFolder, {},  {}};
        // Counts claims, not records, so with --units 8 and 3 slots no ninth unit is started, even
        // while the eighth is still being checked.
        context.claimUnit = [&s, wanted] {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (wanted > 0 && s.claimed >= wanted)
                return false;
            ++s.claimed;
            return true;
        };
        // Every record is counted, whether written or not, and any outcome other than Pass or Fail
        // counts as ERROR. notify_all comes after the lock is released, and onRecorded_ runs on
        // this worker's thread, outside the lock.
        context.recorded = [this, &s, row](const UnitRecord& record, bool ok, const std::string&) {
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                ++s.recorded;
                if (!ok)
                    ++s.unwritten;
                if (record.outcome == UnitOutcome::Pass)
                    ++s.counts.pass;
                else if (record.outcome == UnitOutcome::Fail)
                    ++s.counts.fail;
                else
                    ++s.counts.error;
            }
            s.recordedOne.notify_all();
            if (onRecorded_)
                onRecorded_(row, record);
        };
        // Each thread gets its own copy of context. The board and s it points to outlive the
        // threads, which are joined below.
        workers.emplace_back(RunSlotWorker, context);
    }

    // The main thread draws, and ends the run when every unit asked for has its record or
    // Ctrl-C asks for it.
    for (;;) {
        // counts() locks s.mutex, so it has to be called before the unique_lock below; std::mutex
        // cannot be taken twice by one thread.
        StationCounts now = counts();
        std::string footer = "records: " + std::to_string(now.pass) + " PASS, " +
                             std::to_string(now.fail) + " FAIL, " + std::to_string(now.error) +
                             " ERROR";
        if (s.outbox) {
            OutboxState state = s.outbox->state();
            footer += "; server: " + std::string(state.serverReached ? "reached" : "not reached") +
                      ", " + std::to_string(now.queued) + " waiting in the outbox";
        }
        board.footer(footer);
        board.draw();
        if (InterruptRequested())
            stopping_ = true;
        std::unique_lock<std::mutex> lock(s.mutex);
        // Waits up to 250 ms and returns early when a record's notify finds the target reached.
        // stop() does not notify, so a stop is seen within one draw period.
        s.recordedOne.wait_for(lock, std::chrono::milliseconds(kDrawMs),
                               [&] { return stopping_ || (wanted > 0 && s.recorded >= wanted); });
        // Setting stopping_ passes the end on to the workers, which were given its address.
        if (wanted > 0 && s.recorded >= wanted)
            stopping_ = true;
        if (stopping_)
            break;
    }
    // The workers are joined before the outbox's last delivery, so every record they wrote is
    // already in the store.
    for (std::thread& worker : workers)
        worker.join();
    labels_->stop();

    // What the outbox still holds goes now if the server is there; else it waits for the next
    // run (or records import).
    std::string error;
    if (s.outbox) {
        s.outbox->stop();
        // One more delivery after stop. If it fails, the records stay queued in the store and the
        // run only says so; the exit code does not change.
        if (!s.outbox->deliverQueued(&error))
            board.say("the server has not got every record yet (" + error +
                      "); they wait in the outbox of " + s.settings.database);
    }
    StationCounts end = counts();
    board.footer("records: " + std::to_string(end.pass) + " PASS, " + std::to_string(end.fail) +
                 " FAIL, " + std::to_string(end.error) + " ERROR" +
                 (s.outbox ? "; " + std::to_string(end.queued) + " waiting in the outbox" : ""));
    board.draw();
    // On a terminal the last frame already shows the counts, so only plain output gets them as a
    // final line.
    if (!live)
        board.say("station done: " + std::to_string(end.pass) + " PASS, " +
                  std::to_string(end.fail) + " FAIL, " + std::to_string(end.error) + " ERROR");
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only records that could not be written change the exit code. FAIL and ERROR units still give
    // CLI_EXIT_OK.
    return s.unwritten > 0 ? CLI_EXIT_HOST_FAILURE : CLI_EXIT_OK;
}
