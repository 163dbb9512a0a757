/*
 * Answers Wireshark's extcap calls from one static table of two interfaces, and turns a capture
 * call into quorvel-cli's arguments. ReadExtcapCall sorts the call's arguments into a request, the
 * interface, the fifo and the remaining options. The text functions look the interface up by its
 * value and write its table rows as Wireshark sentences. ExtcapCaptureArguments walks the same
 * rows, taking each option's given value or its default. An option's call name is both the
 * dialog's name and quorvel-cli's flag, so one list drives both the config and the capture.
 */
#include "cli/extcap/extcap_call.h"

#include "cli/ports/serial_ports.h"
#include "quorvel_version.h"

namespace {

// The kind picks the sentence type in OptionSentences and the default that ExtcapCaptureArguments
// fills in.
enum ExtcapOptionKind {
    OPTION_PORT,          // a serial port: a number, COMn or a device path
    OPTION_HOST_END,      // the tap's host end: a path for a pseudo-terminal, or a port
    OPTION_RATE,          // one of the module's rates
    OPTION_RATE_OR_AUTO,  // a rate, or auto: found from the frames that decode
    OPTION_CODE_FILE,     // a file that names the confirmation codes; may be left empty
};

// call is passed to quorvel-cli unchanged as the flag, and display is the dialog's label.
struct ExtcapOption {
    const char* call;
    const char* display;
    ExtcapOptionKind kind;
    const char* tooltip;
};

// value is the name Wireshark sends back with --extcap-interface; options are in dialog order,
// which numbers their arg sentences from 0.
struct ExtcapInterface {
    const char* value;
    const char* display;
    const char* action;  // quorvel-cli's action
    std::vector<ExtcapOption> options;
};

const char CODE_FILE_TIP[] =
    "a file that names the module's confirmation codes, one a line: a code (0x0A or 10) and its "
    "name; empty: the simulated module's names";

// The interfaces, each with the options of its dialog; a capture hands the options to the action
// under the same names.
const std::vector<ExtcapInterface>& Interfaces() {
    // Built once on the first call, so the pointers FindInterface returns stay valid for the rest
    // of the run.
    static const std::vector<ExtcapInterface> interfaces = {
        {"quorvel-tap",
         "Quorvel tap: between a host program and the fingerprint module",
         "tap",
         {{"--port", "Module port", OPTION_PORT,
           "the module's serial port: a number (COM1..COM255 on Windows, the N-th serial device on "
           "Linux) or a device path"},
          {"--link", "Host end", OPTION_HOST_END,
           "where the host program connects: a second serial port, cabled null-modem to the "
           "host's, or (Linux) a free path where a pseudo-terminal is made for the host"},
          {"--baud", "Rate", OPTION_RATE, "the line's rate at the start"},
          {"--codes", "Confirmation code names", OPTION_CODE_FILE, CODE_FILE_TIP}}},
        {"quorvel-listen",
         "Quorvel listener: a host and the fingerprint module on two receive-only ports",
         "sniff",
         {{"--host-rx", "Port that hears the host", OPTION_PORT,
           "a receive-only port wired to the host's TX line"},
          {"--module-rx", "Port that hears the module", OPTION_PORT,
           "a receive-only port wired to the module's TX line"},
          {"--baud", "Rate", OPTION_RATE_OR_AUTO,
           "the line's rate, or auto: found from the frames that decode, and followed when it "
           "changes"},
          {"--codes", "Confirmation code names", OPTION_CODE_FILE, CODE_FILE_TIP}}},
    };
    return interfaces;
}

// Exact match on value; null for an unknown or empty name.
const ExtcapInterface* FindInterface(const std::string& value) {
    for (const ExtcapInterface& interface : Interfaces()) {
        if (value == interface.value)
            return &interface;
    }
    return nullptr;
}

// The order of the choices in every rate selector.
const char* const RATES[] = {"57600", "115200", "9600", "19200", "38400"};

// For example, ports /dev/ttyS0 and /dev/ttyUSB0 give "this computer has /dev/ttyS0,
// /dev/ttyUSB0".
std::string PortList(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty())
        return "no serial port was found on this computer";
    std::string list = "this computer has";
    for (size_t i = 0; i < ports.size(); ++i)
        list += std::string(i == 0 ? " " : ", ") + ports[i].path;
    return list;
}

std::string OptionSentences(int number, const ExtcapOption& option,
                            const std::vector<SerialPortInfo>& ports, size_t* portsOffered) {
    // Every sentence of the option opens with this; for example, number 2 and --baud give arg
    // {number=2}{call=--baud}{display=Rate}.
    std::string arg = "arg {number=" + std::to_string(number) + "}{call=" + option.call +
                      "}{display=" + option.display + "}";
    std::string tooltip = option.tooltip;
    switch (option.kind) {
        case OPTION_PORT:
        case OPTION_HOST_END: {
            // A free string, so a number, COMn or a path can be typed. The host end gets no
            // default and does not advance portsOffered, so the listener's two ports default to
            // the first and second ports found. With fewer ports than port options, the later ones
            // get no default.
            std::string line = arg + "{type=string}{required=true}{tooltip=" + tooltip + "; " +
                               PortList(ports) + "}";
            // Each port option starts at the next port found, so that two differ.
            if (option.kind == OPTION_PORT && *portsOffered < ports.size())
                line += "{default=" + ports[(*portsOffered)++].path + "}";
            return line + "\n";
        }
        case OPTION_CODE_FILE:
            // mustexist makes Wireshark's picker accept only an existing file; with no required
            // flag it may be left empty, and ExtcapCaptureArguments then leaves it out.
            return arg + "{type=fileselect}{mustexist=true}{tooltip=" + tooltip + "}\n";
        case OPTION_RATE:
        case OPTION_RATE_OR_AUTO: {
            // One arg sentence followed by one value sentence per choice, tied to it by the arg
            // number.
            std::string lines = arg + "{type=selector}{tooltip=" + tooltip + "}\n";
            std::string value = "value {arg=" + std::to_string(number) + "}";
            bool automatic = option.kind == OPTION_RATE_OR_AUTO;
            // With auto offered, auto is the default and no rate is; without it, 57600 is the
            // default.
            if (automatic)
                lines += value + "{value=auto}{display=auto}{default=true}\n";
            for (const char* rate : RATES) {
                lines += value + "{value=" + rate + "}{display=" + rate + " baud}" +
                         (!automatic && std::string(rate) == "57600" ? "{default=true}" : "") +
                         "\n";
            }
            return lines;
        }
    }
    // Not reached for the enum's kinds; it keeps every path returning.
    return "";
}

// "--name=value" or "--name" followed by its value.
bool SplitOption(const std::vector<std::string>& arguments, size_t* at, std::string* name,
                 std::string* value) {
    // With "=", the split is at the first "=", so a value may itself contain "=". Without it, the
    // next argument is the value unless it is missing or starts with "--". In that case false
    // comes back with only the name set, and at stays put, so the loop reads that flag next.
    const std::string& argument = arguments[*at];
    size_t equals = argument.find('=');
    if (equals != std::string::npos) {
        *name = argument.substr(0, equals);
        *value = argument.substr(equals + 1);
        return true;
    }
    *name = argument;
    if (*at + 1 >= arguments.size() || arguments[*at + 1].rfind("--", 0) == 0)
        return false;
    *value = arguments[++*at];
    return true;
}

}  // namespace

bool ReadExtcapCall(const std::vector<std::string>& arguments, ExtcapCall* call,
                    std::string* error) {
    // Records that one of the four request flags was seen; a later request flag overrides an
    // earlier one.
    bool asked = false;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument == "--extcap-interfaces") {
            call->request = EXTCAP_INTERFACES;
            asked = true;
        } else if (argument == "--extcap-dlts") {
            call->request = EXTCAP_DLTS;
            asked = true;
        } else if (argument == "--extcap-config") {
            call->request = EXTCAP_CONFIG;
            asked = true;
        } else if (argument == "--capture") {
            call->request = EXTCAP_CAPTURE;
            asked = true;
        } else if (argument.rfind("--", 0) == 0) {
            std::string name;
            std::string value;
            // --extcap-interface and --fifo are kept even without a value (then empty), and the
            // checks below reject that; other --extcap- options and valueless flags are dropped.
            bool valued = SplitOption(arguments, &at, &name, &value);
            if (name == "--extcap-interface")
                call->interface = value;
            else if (name == "--fifo")
                call->fifo = value;
            else if (valued && name.rfind("--extcap-", 0) != 0)
                call->options.emplace_back(name, value);
        }
    }
    if (!asked) {
        *error =
            "quorvel-extcap is called by Wireshark: --extcap-interfaces, --extcap-dlts, "
            "--extcap-config or --capture";
        return false;
    }
    // Only the interface list needs no interface named; dlts, config and capture each need a known
    // one.
    if (call->request != EXTCAP_INTERFACES && !FindInterface(call->interface)) {
        *error = "no interface '" + call->interface +
                 "'; Quorvel's are quorvel-tap and "
                 "quorvel-listen";
        return false;
    }
    if (call->request == EXTCAP_CAPTURE && call->fifo.empty()) {
        *error = "--capture needs --fifo PATH, the pipe Wireshark reads";
        return false;
    }
    return true;
}

std::string ExtcapInterfacesText() {
    std::string text = std::string("extcap {version=") + QUORVEL_VERSION +
                       "}{display=Quorvel: the serial line of a fingerprint module}\n";
    for (const ExtcapInterface& interface : Interfaces())
        text += std::string("interface {value=") + interface.value +
                "}{display=" + interface.display + "}\n";
    return text;
}

std::string ExtcapDltsText(const std::string&) {
    // USER0, which the dissector quorvel.lua claims.
    return "dlt {number=147}{name=USER0}{display=Quorvel serial line}\n";
}

std::string ExtcapConfigText(const std::string& interface,
                             const std::vector<SerialPortInfo>& ports) {
    // Empty text for an unknown interface.
    const ExtcapInterface* found = FindInterface(interface);
    if (!found)
        return "";
    std::string text;
    // Shared across the interface's options so that successive port options get successive
    // defaults.
    size_t portsOffered = 0;
    int number = 0;
    for (const ExtcapOption& option : found->options)
        text += OptionSentences(number++, option, ports, &portsOffered);
    return text;
}

bool ExtcapCaptureArguments(const ExtcapCall& call, std::vector<std::string>* arguments,
                            std::string* error) {
    const ExtcapInterface* interface = FindInterface(call.interface);
    if (!interface) {
        *error = "no interface '" + call.interface + "'";
        return false;
    }
    // The capture on standard output, and nothing else there; no operator prompts.
    *arguments = {"--pcap", "-", "--quiet", interface->action};
    for (const ExtcapOption& option : interface->options) {
        std::string value;
        // If an option is given twice the last value wins, and an empty value counts as not given.
        for (const auto& given : call.options) {
            if (given.first == option.call)
                value = given.second;
        }
        bool rate = option.kind == OPTION_RATE || option.kind == OPTION_RATE_OR_AUTO;
        // Rates fall back to the dialog's defaults and an empty code file is left out. An empty
        // port or host end is an error; for example, a listener without --host-rx gets
        // "quorvel-listen needs --host-rx (Port that hears the host)".
        if (value.empty() && rate)
            value = option.kind == OPTION_RATE ? "57600" : "auto";
        if (value.empty() && option.kind == OPTION_CODE_FILE)
            continue;
        if (value.empty()) {
            *error = std::string(interface->value) + " needs " + option.call + " (" +
                     option.display + ")";
            return false;
        }
        arguments->push_back(option.call);
        arguments->push_back(value);
    }
    return true;
}
