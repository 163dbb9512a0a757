#pragma once
// What the operations need from the screen of the program that runs them. The operations call
// these from the worker thread; each program implements them for itself: the dialog (console/),
// the command-line console (cli/), and the native tree's event recorder (event_recorder.h).
#include <cstdint>

// Makes the screen's image view show RawImage. Called after each successful image transfer, before
// EVT_IMAGE_READY is posted; it cannot fail.
void PresentImage();

// Posts an event (operation_events.h) and returns at once, without waiting for it to be shown;
// nothing happens while there is nowhere to post it.
void PostOperationEvent(unsigned code, uint32_t value);

// The slot number field, read by module enroll just before it stores, as a signed number; a field
// that does not hold a number reads as 0.
int ReadSlotField();
