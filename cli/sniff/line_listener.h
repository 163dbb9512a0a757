#pragma once
// quorvel-cli sniff: listens to a line between a host (a microcontroller, a program) and the
// module through two receive-only ports, one wired to the host's TX, one to the module's TX. It
// never sends a byte. One thread waits on both ports and stamps what each pass reads, so the two
// sides merge in the order they came; frames from the two read in one pass are put in the
// protocol's order (a command before its acknowledgement). They are cut into frames, printed as
// the tap prints them and, with a capture file, recorded with their directions. Each line's rate is
// the one given, or with auto the one its frames decode at, and both follow a SetSystemParameter
// that the module acknowledges. Runs until Ctrl-C (or SIGTERM) or until a port goes away.
#include <string>

#include "cli/ports/port_choice.h"
#include "cli/result/action_result.h"

struct ListenSettings {
    PortChoice hostRx;        // hears the host's TX
    PortChoice moduleRx;      // hears the module's TX
    int baudRate = 57600;     // the rate at the start
    bool hunting = false;     // auto: the rate is found from the frames that decode
    std::string capturePath;  // --pcap, or empty
    bool jsonLines = false;   // --json: each line printed as a JSON object
};

void RunListener(const ListenSettings& settings, ActionResult* result);
