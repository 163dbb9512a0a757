#pragma once
// quorvel-cli tap: stands between a host program and the module. The host gets a pseudo-terminal
// at a path of its own (or, when the path names a serial device, that device); every byte is
// forwarded to the other side at once and unchanged, the module's port following the rate that
// the host sets on its side. Each frame is printed as it passes and, with a capture file, kept.
// Runs until Ctrl-C or until a side goes away. Linux only: on Windows it refuses with a message
// that says how to tap a Windows host from Linux.
#include <string>

#include "cli/result/action_result.h"
#include "cli/ports/port_choice.h"

struct TapSettings {
    PortChoice module;        // the module's port
    std::string hostPath;     // --link: the host's end
    int baudRate = 57600;     // the rate at the start (and throughout between two devices)
    std::string capturePath;  // --pcap, or empty
};

void RunTap(const TapSettings& settings, ActionResult* result);
