/*
 * Passes events from the wire's thread to the recorder's through a queue bounded by the bytes it
 * holds, all under one mutex. push never blocks, pop waits up to a timeout, and takeLost reads and
 * resets the loss counters together.
 */
#include "cli/tap/tap_events.h"

#include <chrono>

void TapEvents::push(TapEvent event) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A change of settings is small and always kept: the records around it depend on it.
        if (event.kind != TAP_SETTINGS && queuedBytes_ + event.bytes.size() > bound_) {
            lostBytes_ += event.bytes.size();
            ++lostEvents_;
            return;
        }
        queuedBytes_ += event.bytes.size();
        queue_.push_back(std::move(event));
    }
    arrived_.notify_one();
}

bool TapEvents::pop(TapEvent* event, int waitMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!arrived_.wait_for(hold, std::chrono::milliseconds(waitMs),
                           [this] { return !queue_.empty(); }))
        return false;
    *event = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= event->bytes.size();
    return true;
}

size_t TapEvents::takeLost(size_t* events) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t bytes = lostBytes_;
    *events = lostEvents_;
    lostBytes_ = lostEvents_ = 0;
    return bytes;
}
