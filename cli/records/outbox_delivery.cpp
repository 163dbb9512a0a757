#include "cli/records/outbox_delivery.h"

#include <chrono>
#include <vector>

namespace {

// Records read from the outbox per round.
constexpr size_t kBatch = 64;

}  // namespace

OutboxDelivery::OutboxDelivery(RecordStore* store, RecordServer* server, int retryMs)
    : store_(store), server_(server), retryMs_(retryMs) {}

OutboxDelivery::~OutboxDelivery() {
    stop();
}

void OutboxDelivery::start() {
    thread_ = std::thread([this] { loop(); });
}

void OutboxDelivery::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void OutboxDelivery::nudge() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nudged_ = true;
    }
    wake_.notify_all();
}

OutboxState OutboxDelivery::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

bool OutboxDelivery::deliverQueued(std::string* error) {
    std::lock_guard<std::mutex> one(delivering_);
    for (;;) {
        std::vector<std::string> ids;
        if (!store_->queued(kBatch, &ids, error))
            return false;
        if (ids.empty())
            break;
        for (const std::string& id : ids) {
            UnitRecord record;
            if (!store_->read(id, &record, error)) {
                if (error->empty())
                    *error = store_->path() + ": the outbox names record " + id +
                             ", which the file lacks";
                return false;
            }
            bool added = false;
            bool written = server_->write(record, &added, error);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                state_.serverReached = written;
                state_.lastError = written ? "" : *error;
            }
            // The server has it (now or from an earlier write whose answer was lost): only
            // then does it leave the outbox.
            if (!written || !store_->delivered(id, error))
                return false;
            std::lock_guard<std::mutex> lock(mutex_);
            ++state_.delivered;
        }
    }
    return true;
}

void OutboxDelivery::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        nudged_ = false;
        lock.unlock();
        std::string error;
        deliverQueued(&error);
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(retryMs_),
                       [this] { return stopping_ || nudged_; });
    }
}
