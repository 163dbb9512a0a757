#pragma once
// Quorvel as capture interfaces of Wireshark and tshark (extcap): what Wireshark asks of the
// program quorvel-extcap, read from its command line, and what it answers. Two interfaces, each
// a row of one table with the options of its dialog: the tap (a host program and the module, with
// the module's port, the host's end and the rate) and the listener (two receive-only ports and
// the rate, or auto). A capture runs quorvel-cli's own action with its capture on standard output,
// which the program points at Wireshark's pipe.
#include <string>
#include <vector>

struct SerialPortInfo;

enum ExtcapRequest {
    EXTCAP_INTERFACES,  // --extcap-interfaces: the interfaces
    EXTCAP_DLTS,        // --extcap-dlts: the link type of an interface
    EXTCAP_CONFIG,      // --extcap-config: the options of an interface's dialog
    EXTCAP_CAPTURE,     // --capture --fifo PATH: capture into the pipe until stopped
};

struct ExtcapCall {
    ExtcapRequest request = EXTCAP_INTERFACES;
    std::string interface;  // --extcap-interface
    std::string fifo;       // --fifo
    // The interface's own options as given, in the order given: "--port", "3", ...
    std::vector<std::pair<std::string, std::string>> options;
};

// Reads Wireshark's call ("--name value" or "--name=value"); options that Wireshark adds and an
// interface does not take (--extcap-version, --extcap-capture-filter, ...) are passed over.
// false with a message for a call that asks for nothing or names no known interface.
bool ReadExtcapCall(const std::vector<std::string>& arguments, ExtcapCall* call,
                    std::string* error);

// The answers, one sentence a line as Wireshark reads them. ports: the computer's serial ports,
// offered in the options' tooltips and as their defaults.
std::string ExtcapInterfacesText();
std::string ExtcapDltsText(const std::string& interface);
std::string ExtcapConfigText(const std::string& interface,
                             const std::vector<SerialPortInfo>& ports);

// quorvel-cli's command line for a capture (without the program's name): the capture on standard
// output, the interface's action and its options. false with a message for a missing option.
bool ExtcapCaptureArguments(const ExtcapCall& call, std::vector<std::string>* arguments,
                            std::string* error);
