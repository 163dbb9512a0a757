#pragma once
// Brings the records in a station's outbox to the server, oldest first, on a thread of its own:
// a record leaves the outbox only once the server has committed it, so a server that is away
// (stopped, restarted, unreachable) only delays them; the thread tries again every retry
// interval. A record whose write was answered by a lost connection is sent again, and the
// server, keyed by the record's id, keeps it once.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "cli/records/record_server.h"
#include "cli/records/record_store.h"

struct OutboxState {
    bool serverReached = false;  // the last attempt reached the server
    size_t delivered = 0;        // records brought over since the start
    std::string lastError;       // why the last attempt failed; empty after a success
};

class OutboxDelivery {
  public:
    OutboxDelivery(RecordStore* store, RecordServer* server, int retryMs);
    ~OutboxDelivery();
    OutboxDelivery(const OutboxDelivery&) = delete;
    OutboxDelivery& operator=(const OutboxDelivery&) = delete;

    void start();
    // Stops the thread; what is still queued stays in the outbox for the next run.
    void stop();
    // A record was queued: try now rather than at the next interval.
    void nudge();

    // Delivers everything queued now, on the caller's thread. false with a message at the first
    // record that could not be delivered.
    bool deliverQueued(std::string* error);
    OutboxState state() const;

  private:
    void loop();

    RecordStore* store_;
    RecordServer* server_;
    const int retryMs_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool nudged_ = false;
    bool stopping_ = false;
    OutboxState state_;
    std::mutex delivering_;  // one delivery at a time: the thread's or a caller's
    std::thread thread_;
};
