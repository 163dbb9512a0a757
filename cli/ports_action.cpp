#include "cli/actions.h"
#include "cli/ports/serial_ports.h"

void RunPorts(ActionResult* result) {
    result->ports = ListSerialPorts();
    result->hasPorts = true;
    std::string text;
    for (const SerialPortInfo& port : result->ports) {
        text += "\n" + port.path;
        if (port.portNumber > 0)
            text += "  (--port " + std::to_string(port.portNumber) + ")";
        std::string about = port.device;
        for (const std::string& more :
             {port.console ? std::string("the kernel's console") : std::string(), port.inUse,
              port.note}) {
            if (!more.empty())
                about += (about.empty() ? "" : "; ") + more;
        }
        if (!about.empty())
            text += "  " + about;
        for (const std::string& name : port.byId)
            text += "\n    " + name;
    }
    result->message = result->ports.empty()
                          ? "no serial port found"
                          : std::to_string(result->ports.size()) + " serial port" +
                                (result->ports.size() == 1 ? "" : "s") + ":" + text;
}
