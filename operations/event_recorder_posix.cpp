/*
 * Keeps the operations' events and presented images in one process-wide store guarded by a mutex:
 * the worker writes it, and tests or tools read it. PostOperationEvent appends only while the
 * recorder is attached, wakes any WaitForRecordedEvents caller, and then calls the watcher.
 * PresentImage copies RawImage and counts it. The slot field sits apart in an atomic, outside the
 * lock.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "commands/bulk_transfers.h"
#include "operations/event_recorder.h"
#include "operations/operation_screen.h"

namespace {

struct Recorder {
    std::mutex lock;
    std::condition_variable posted;
    bool attached = false;
    std::vector<OperationEvent> events;
    OperationEventWatcher watcher = nullptr;
    void* watcherContext = nullptr;
    int presents = 0;
    std::vector<unsigned char> presented;
};

// Never destroyed: a worker may still post while the process exits.
Recorder& TheRecorder() {
    static Recorder* recorder = new Recorder;
    return *recorder;
}

std::atomic<int> slotField{0};

}  // namespace

void PostOperationEvent(unsigned code, uint32_t value) {
    Recorder& r = TheRecorder();
    OperationEventWatcher watcher;
    void* context;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (!r.attached)
            return;
        r.events.push_back({code, value});
        // The watcher and its context are copied together under the lock, so a concurrent
        // WatchOperationEvents cannot split the pair. The call itself comes after the lock is
        // released, so a watcher may call RecordedEvents without deadlocking.
        watcher = r.watcher;
        context = r.watcherContext;
    }
    r.posted.notify_all();
    if (watcher)
        watcher({code, value}, context);
}

void AttachEventRecorder() {
    std::lock_guard<std::mutex> hold(TheRecorder().lock);
    TheRecorder().attached = true;
}

void DetachEventRecorder() {
    std::lock_guard<std::mutex> hold(TheRecorder().lock);
    TheRecorder().attached = false;
}

void ClearRecordedEvents() {
    std::lock_guard<std::mutex> hold(TheRecorder().lock);
    TheRecorder().events.clear();
}

std::vector<OperationEvent> RecordedEvents() {
    std::lock_guard<std::mutex> hold(TheRecorder().lock);
    return TheRecorder().events;
}

std::vector<OperationEvent> WaitForRecordedEvents(size_t count, int timeoutMs) {
    Recorder& r = TheRecorder();
    std::unique_lock<std::mutex> hold(r.lock);
    // The predicate is tested before any wait, so a count already reached, or a count of 0,
    // returns at once. On timeout whatever is held is returned, which may be fewer than count
    // events.
    r.posted.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                      [&] { return r.events.size() >= count; });
    return r.events;
}

void WatchOperationEvents(OperationEventWatcher watcher, void* context) {
    std::lock_guard<std::mutex> hold(TheRecorder().lock);
    TheRecorder().watcher = watcher;
    TheRecorder().watcherContext = context;
}

void SetSlotField(int value) {
    slotField = value;
}

int ReadSlotField() {
    return slotField.load();
}

void PresentImage() {
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> hold(r.lock);
    // Each present replaces the previous copy with IMAGE_PIXELS bytes from RawImage.
    r.presented.assign(RawImage, RawImage + IMAGE_PIXELS);
    ++r.presents;
}

int PresentedImageCount() {
    std::lock_guard<std::mutex> hold(TheRecorder().lock);
    return TheRecorder().presents;
}

std::vector<unsigned char> LastPresentedImage() {
    std::lock_guard<std::mutex> hold(TheRecorder().lock);
    return TheRecorder().presented;
}
