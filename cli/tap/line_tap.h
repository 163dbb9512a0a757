#pragma once
// quorvel-cli tap: stands between a host program and the module. On Linux the host gets a
// pseudo-terminal at a path of its own (or, when the path names a serial device, that device);
// every byte is forwarded to the other side at once and unchanged, the module's port following the
// rate that the host sets on its side. On Windows the host's end is a second COM port
// (port_tap.h). Each frame is printed as it passes and, with a capture file, kept. Runs until
// Ctrl-C or until a side goes away.
#include <string>

#include "cli/result/action_result.h"
#include "cli/ports/port_choice.h"

struct TapSettings {
    PortChoice module;        // the module's port
    std::string hostPath;     // --link: the host's end (a path, or on Windows a port)
    int baudRate = 57600;     // the rate at the start (and throughout between two devices)
    std::string capturePath;  // --pcap, or empty
    bool jsonLines = false;   // --json: each line printed as a JSON object
};

void RunTap(const TapSettings& settings, ActionResult* result);
