#pragma once
// The capture file of a run's own session (--pcap): every frame that went out whole or came in
// verified, every frame that failed verification, the bytes dropped while hunting for a header
// and the part of a frame that ran out of time, as the frame watch reports them, each stamped
// when the link finished with it. The interface is the port at the rate it is open at; a new
// rate (the search of --baud auto) gets a new interface description. The file is written as every
// file of the console is (cli/files/cli_files.h), under a temporary name until the session ends,
// and is whole after every record.
#include <string>

#include "link/frame_exchange.h"

// Creates the file; false with a message. portName and baud describe the line at the start.
bool BeginSessionCapture(const std::string& path, const std::string& portName, int baud,
                         std::string* error);
// The frame watch's reports, on the thread that moved the frame.
void CaptureSessionFrame(FrameDirection direction, const unsigned char* frame, int length);
void CaptureSessionEvent(const LinkEvent& event);
// Closes the file and puts it in place; false with a message when a record could not be written
// or the file could not be put in place.
bool EndSessionCapture(std::string* error);
