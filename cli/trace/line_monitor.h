#pragma once
// Watches one run's line while the port is open, from a thread of its own and from the frames
// that move. It says on the error stream what a slow reply is waiting for and how long it may
// wait, and when a reply was lost before the command went out again; when the operator presses
// Ctrl-C it ends the run at the next frame boundary, and when the device disappears, at once (the
// port is suspended, so every exchange gives up at its next byte).
#include <string>

#include "cli/ports/port_choice.h"
#include "link/frame_exchange.h"

enum LineStop { LINE_RUNNING, LINE_INTERRUPTED, LINE_DEVICE_GONE };

// How the last reply that did not come was lost.
enum ReplyLoss { REPLY_TIMED_OUT, REPLY_FAILED_VERIFICATION };

// From the port's open to its close. port is polled for the device's presence.
void BeginLineMonitor(const PortChoice& port);
// Stops the thread and lifts the suspension; LineStopped() keeps its answer until the next Begin.
void EndLineMonitor();

// The frame watcher's report of every frame that moved, on the thread that moved it.
void NoteFrame(FrameDirection direction, const unsigned char* frame, int length);
// The link's report of a receive that failed: a frame that failed verification, or a time-out.
void NoteLinkEvent(LinkEventKind kind);

// What asked the run to stop: Ctrl-C (or Ctrl-Break), or SIGTERM (timeout, a service manager).
enum InterruptCause { INTERRUPT_CTRL_C, INTERRUPT_SIGTERM };

// Set by the interrupt handler: async-signal-safe, and nothing else.
void RequestInterrupt(InterruptCause cause = INTERRUPT_CTRL_C);
// "Ctrl-C" or "SIGTERM", as the messages name what stopped the run.
const char* InterruptName();
bool InterruptRequested();
void ClearInterruptRequest();

LineStop LineStopped();
// The same after the port failed, once the monitor has ended: a device that has gone since the
// monitor last looked is found now, and the stop is its disappearance.
LineStop LineStoppedAfterPortFailure();
// After Ctrl-C: lets the line run again (the request cleared, the port's suspension lifted), for an
// action that must put something back on the module before it ends; a second Ctrl-C stops it
// again. false when the line was not stopped by Ctrl-C and none is pending.
bool ResumeLineAfterInterrupt();
// Where the line was when it was stopped: "while waiting for the reply to CaptureImage", "in the
// module's ReadImage data after 14,336 of 36,864 bytes", ...
std::string LineStopPoint();

// Why the reply awaited last did not come, as the link reported it: it took longer than its limit,
// or a frame came and failed verification.
ReplyLoss LastReplyLoss();
// Says how the reply to commandCode, or the data after it, was lost: "no reply from the module to
// DeleteTemplates within 16 s", "the module's reply to VerifyPassword failed verification (a bad
// checksum or length)", "the module's ReadImage data broke off after 4,096 of 36,864 bytes: ...".
std::string LostReplyText(int commandCode);

// The wait messages: "waiting for a finger on the sensor (up to 160 s)", ...
std::string WaitMessage(int commandCode, bool streamData);
