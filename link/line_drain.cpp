#include "link/line_drain.h"

#include <cstdint>

#include "link/module_port.h"
#include "link/port_access.h"
#include "link/tick_counter.h"

namespace {

enum : uint32_t { READ_WAIT_MS = 100, BIT_TIMES_PER_BYTE = 11 };

// The time maxBytes take at the port's rate, and one read wait for the quiet that ends them.
uint32_t LineTimeMs(unsigned maxBytes) {
    int baudRate = ModulePortBaudRate();
    if (baudRate <= 0)
        return READ_WAIT_MS;
    uint64_t ms = uint64_t{maxBytes} * BIT_TIMES_PER_BYTE * 1000u / static_cast<unsigned>(baudRate);
    return static_cast<uint32_t>(ms) + READ_WAIT_MS;
}

}  // namespace

int DrainModulePortInput(unsigned maxBytes) {
    PurgePortQueues();
    unsigned generation = CurrentPortGeneration();
    // The line's pace is real time, whatever tick counter a test has injected.
    uint32_t start = PlatformTickCount();
    uint32_t limit = LineTimeMs(maxBytes);
    int dropped = 0;
    for (;;) {
        unsigned char byte = 0;
        if (ReadPortByte(generation, &byte) != PORT_DONE)
            return dropped;
        ++dropped;
        if (static_cast<unsigned>(dropped) >= maxBytes ||
            ElapsedMs(start, PlatformTickCount()) > limit)
            return dropped;
    }
}
