#pragma once
// The slots of a station's fixture: one port each, named so that a slot keeps its name when its
// adapter is plugged in again. Ports are given one by one (a number, COM5, /dev/ttyUSB0) or by a
// pattern with * ? or [...]: on Linux over paths, best over the stable names of
// /dev/serial/by-path/ (the USB socket, not the order of plugging); on Windows over the COM
// names the system lists.
#include <string>
#include <vector>

struct StationSlot {
    std::string name;  // how the table and the records name the slot
    std::string port;  // what the check-up is given as --port
};

// True when the text is a pattern rather than one port.
bool IsPortPattern(const std::string& text);

// The slots of the texts, in order, each port once. false with a message when a pattern matches
// nothing or two texts name one port.
bool ExpandStationSlots(const std::vector<std::string>& texts, std::vector<StationSlot>* slots,
                        std::string* error);

// Whether text matches the pattern as a file name does: * any run, ? one character, [...] one
// of a set (with ranges, [!...] for none of them); letters in any case, as Windows names ports.
bool MatchesPortPattern(const std::string& pattern, const std::string& text);

// The ports a pattern matches now, sorted (platform part).
std::vector<std::string> MatchPortPattern(const std::string& pattern);
