#include "link/module_port.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "link/port_access.h"
#include "link/port_backend.h"
#include "link/tick_counter.h"

// The lock that makes every platform call on the port, and every change of it, one at a time.
static std::mutex portLock;
static std::atomic<unsigned> portGeneration{0};
static std::atomic<bool> portSuspended{false};
static std::atomic<int> portBaudRate{0};
// A close that could not wait for a stuck system call: the call's thread closes the port when
// the call returns. Written and read under portLock, or by the thread that failed to take it.
static std::atomic<bool> closeWhenCallReturns{false};

// The lock for an open or close, waited for at most PORT_LOCK_WAIT_MS in short slices (a plain
// mutex tried again, which every thread checker understands).
static bool HoldForChange(std::unique_lock<std::mutex>* hold) {
    *hold = std::unique_lock<std::mutex>(portLock, std::defer_lock);
    uint32_t start = PlatformTickCount();
    while (!hold->try_lock()) {
        if (ElapsedMs(start, PlatformTickCount()) > PORT_LOCK_WAIT_MS)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Under portLock: carries out a close that was left to this moment.
static void CloseIfLeft() {
    if (closeWhenCallReturns.exchange(false) && BackendIsOpen())
        BackendClose();
}

// A read wait is about 100 ms; a pass that failed sooner sleeps the rest of it.
enum { READ_WAIT_MS = 100 };

int OpenModulePort(int portNumber, int baudRate) {
    if (portNumber < FIRST_PORT_NUMBER || portNumber > LAST_PORT_NUMBER)
        return 0;
    return OpenAnyModulePort(portNumber, baudRate);
}

int OpenAnyModulePort(int portNumber, int baudRate) {
    if (portNumber < FIRST_PORT_NUMBER || portNumber > LAST_SYSTEM_PORT_NUMBER)
        return 0;
    std::unique_lock<std::mutex> hold;
    if (!HoldForChange(&hold))
        return 0;
    CloseIfLeft();
    if (!BackendOpen(portNumber, baudRate))
        return 0;
    portBaudRate = baudRate;
    portGeneration.fetch_add(1);
    return 1;
}

int CloseModulePort() {
    // Tell a running exchange to give up before waiting for its current byte to finish.
    portGeneration.fetch_add(1);
    portBaudRate = 0;
    std::unique_lock<std::mutex> hold;
    if (!HoldForChange(&hold)) {
        CancelModulePortCall();
        closeWhenCallReturns = true;
        // The call may have returned between the wait and the mark: then close now.
        if (hold.try_lock())
            CloseIfLeft();
        return 1;
    }
    closeWhenCallReturns = false;
    if (BackendIsOpen())
        BackendClose();
    portGeneration.fetch_add(1);
    return 1;
}

int ModulePortBaudRate() {
    return portBaudRate.load();
}

void CancelModulePortCall() {
    BackendCancelCall();
}

void SuspendModulePort() {
    portSuspended = true;
    portGeneration.fetch_add(1);
}

void ResumeModulePort() {
    portSuspended = false;
}

ModulePortState CurrentModulePortState() {
    std::lock_guard<std::mutex> hold(portLock);
    if (BackendIsOpen())
        return ModulePortState::Open;
    return BackendHasBeenOpened() ? ModulePortState::Closed : ModulePortState::NeverOpened;
}

unsigned CurrentPortGeneration() {
    return portGeneration.load();
}

void PurgePortQueues() {
    std::lock_guard<std::mutex> hold(portLock);
    if (BackendIsOpen())
        BackendPurge();
}

static bool IsCurrent(unsigned generation) {
    return generation == portGeneration.load() && !portSuspended && BackendIsOpen();
}

int ClearPortErrors(unsigned generation) {
    std::lock_guard<std::mutex> hold(portLock);
    if (!IsCurrent(generation))
        return PORT_GONE;
    return BackendClearErrors() ? PORT_DONE : PORT_ERROR;
}

int ReadPortByte(unsigned generation, unsigned char* byte) {
    uint32_t start = PlatformTickCount();
    int result;
    {
        std::lock_guard<std::mutex> hold(portLock);
        if (!IsCurrent(generation))
            return PORT_GONE;
        if (!BackendClearErrors()) {
            result = PORT_ERROR;
        } else {
            int read = BackendReadByte(byte);
            result = read > 0 ? PORT_DONE : read == 0 ? PORT_NOTHING : PORT_ERROR;
        }
        CloseIfLeft();
    }
    if (result == PORT_DONE)
        return result;
    uint32_t spent = ElapsedMs(start, PlatformTickCount());
    if (spent < READ_WAIT_MS / 2)
        BackendPause(READ_WAIT_MS - spent);
    return result;
}

int WritePortByte(unsigned generation, unsigned char byte) {
    std::lock_guard<std::mutex> hold(portLock);
    if (!IsCurrent(generation))
        return PORT_GONE;
    int result = BackendWriteByte(byte) ? PORT_DONE : PORT_ERROR;
    CloseIfLeft();
    return result;
}
