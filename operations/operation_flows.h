#pragma once
// The five finger operations. Each is a fixed sequence of module commands run once on the worker;
// it guides the operator with events and ends with exactly one final event.
#include <atomic>

#include "operations/operation_kind.h"

// The most CaptureImage attempts in one wait for a finger or for its lifting.
enum { FINGER_WAIT_ATTEMPTS = 19 };

// Nonzero: each finger image is transferred and presented. The dialog copies its check box here at
// every operation button; a flow reads it afresh at every image step.
extern std::atomic<int> showImage;

// The pages module identify searches: 0 (the dialog's, always) for its fixed search of pages
// 0..255 (SearchTemplates); N for pages 0..N-1 (SearchTemplatesIn), which the command-line console
// sets to the library's size before its identify.
extern std::atomic<int> identifyPages;

// Runs the flow of kind to its end.
void RunFlow(OperationKind kind);
