#pragma once
// The serial link carries one command transaction at a time. Every command holds the link lock
// from its command frame to its last frame sent or received; the lock is fair (first come, first
// served), so a command from the dialog runs between two of the worker's transactions.
#include <cstdint>

// Waits for the link up to waitLimitMs (by the tick counter). 1 when it is held, 0 when the wait
// ran out; then nothing may be sent.
[[nodiscard]] int AcquireLink(uint32_t waitLimitMs);
void ReleaseLink();

// For opening or closing the port under a running operation: makes the running exchange give up
// within one read wait, keeps every exchange failing at once until the change is done, and holds
// the link meanwhile. The two calls come in pairs on the UI thread.
//
// The wait is bounded: after PORT_CHANGE_WAIT_MS the system call that the exchange is inside is
// cancelled, and after as long again the change goes ahead without the link (the exchange's
// thread then finds its port gone whenever its call returns). So a port change returns within
// 2 * PORT_CHANGE_WAIT_MS, and the open or close after it within PORT_LOCK_WAIT_MS more.
enum : uint32_t { PORT_CHANGE_WAIT_MS = 300 };
void AcquireLinkForPortChange();
// The port is in place: exchanges may run again, but the link stays with the caller (the login
// after an open), until ReleaseLinkAfterPortChange.
void EndPortChange();
void ReleaseLinkAfterPortChange();
