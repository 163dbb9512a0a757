// The operations' screen in the command-line console on Windows: it has no window, and needs none.
#include <atomic>

#include "cli/operation_wait.h"
#include "operations/operation_screen.h"

namespace {

std::atomic<bool> sinkOpen{false};
std::atomic<int> enrollSlot{0};

}  // namespace

void PostOperationEvent(unsigned code, uint32_t value) {
    if (sinkOpen.load())
        TakeOperationEvent({code, value});
}

int ReadSlotField() {
    return enrollSlot.load();
}

// The console's flows show no images; its image action saves RawImage itself.
void PresentImage() {}

bool OpenOperationSink(std::string*) {
    sinkOpen = true;
    return true;
}

void CloseOperationSink() {
    sinkOpen = false;
}

void SetEnrollSlot(int slot) {
    enrollSlot = slot;
}
