#pragma once
// The native tree has no dialog: the recorder is the operations' screen (operation_screen.h).
// Posted events go to it for tests and tools to read; attached, it plays the part of a dialog
// window, detached, events are dropped. It keeps a copy of the last image presented, and the slot
// number field is a value that tests and tools set.
#include <cstdint>
#include <vector>

#include "operations/operation_events.h"

void AttachEventRecorder();
void DetachEventRecorder();
void ClearRecordedEvents();
std::vector<OperationEvent> RecordedEvents();

// Waits up to timeoutMs (real time) until the recorder holds at least count events; returns them.
std::vector<OperationEvent> WaitForRecordedEvents(size_t count, int timeoutMs);

// Tools may also watch events as they are posted, on the worker thread. Null stops it.
using OperationEventWatcher = void (*)(OperationEvent event, void* context);
void WatchOperationEvents(OperationEventWatcher watcher, void* context);

// The slot number field's value on the native tree.
void SetSlotField(int value);

// How many images were presented so far, and a copy of RawImage as the last present found it.
int PresentedImageCount();
std::vector<unsigned char> LastPresentedImage();
