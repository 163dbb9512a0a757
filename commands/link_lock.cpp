#include "commands/link_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "link/module_port.h"
#include "link/tick_counter.h"

namespace {

// Tickets are served in the order they were drawn; a waiter that gives up marks its ticket so
// that serving skips it. Only a handful of threads ever wait at once.
enum { ABANDONED_SLOTS = 64 };

struct LinkLockState {
    std::mutex lock;
    std::condition_variable turn;
    uint64_t nextTicket = 0;
    uint64_t serving = 0;
    bool abandoned[ABANDONED_SLOTS] = {};
};

// Never destroyed: a worker may still be waiting on it while the process exits.
LinkLockState& State() {
    static LinkLockState* state = new LinkLockState;
    return *state;
}

void SkipAbandoned(LinkLockState& s) {
    while (s.serving < s.nextTicket && s.abandoned[s.serving % ABANDONED_SLOTS]) {
        s.abandoned[s.serving % ABANDONED_SLOTS] = false;
        ++s.serving;
    }
}

using Clock = uint32_t (*)();

// Waits for the turn of a ticket already drawn. On 0 the ticket is still waiting.
int WaitForTicket(uint64_t ticket, uint32_t waitLimitMs, bool limited, Clock clock) {
    LinkLockState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    uint32_t start = clock();
    // The wait is measured by the tick counter, so it is re-checked in short slices.
    while (s.serving != ticket) {
        if (limited && ElapsedMs(start, clock()) > waitLimitMs)
            return 0;
        s.turn.wait_for(hold, std::chrono::milliseconds(20));
    }
    return 1;
}

uint64_t DrawTicket() {
    LinkLockState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.nextTicket++;
}

// A waiter that gives up: its turn is skipped when it comes. If it came just now, it is passed on.
void Abandon(uint64_t ticket) {
    LinkLockState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.serving == ticket)
        ++s.serving;
    else
        s.abandoned[ticket % ABANDONED_SLOTS] = true;
    SkipAbandoned(s);
    s.turn.notify_all();
}

int WaitForTurn(uint32_t waitLimitMs, bool limited) {
    uint64_t ticket = DrawTicket();
    if (WaitForTicket(ticket, waitLimitMs, limited, &ReadTickCount))
        return 1;
    Abandon(ticket);
    return 0;
}

// Whether the port change in progress holds the link; only the UI thread reads and writes it.
bool portChangeHoldsLink = false;

}  // namespace

int AcquireLink(uint32_t waitLimitMs) {
    return WaitForTurn(waitLimitMs, true);
}

void ReleaseLink() {
    LinkLockState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.serving;
    SkipAbandoned(s);
    s.turn.notify_all();
}

void AcquireLinkForPortChange() {
    SuspendModulePort();
    // Measured in real time: it bounds how long the dialog waits for a system call to return.
    uint64_t ticket = DrawTicket();
    portChangeHoldsLink = true;
    if (WaitForTicket(ticket, PORT_CHANGE_WAIT_MS, true, &PlatformTickCount))
        return;
    CancelModulePortCall();
    if (WaitForTicket(ticket, PORT_CHANGE_WAIT_MS, true, &PlatformTickCount))
        return;
    Abandon(ticket);
    portChangeHoldsLink = false;
}

void EndPortChange() {
    ResumeModulePort();
}

void ReleaseLinkAfterPortChange() {
    ResumeModulePort();
    if (portChangeHoldsLink)
        ReleaseLink();
    portChangeHoldsLink = false;
}
