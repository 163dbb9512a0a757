#pragma once
// The host's end of the tap (Linux): a pseudo-terminal of the tap's own, reached through a link
// that the tap makes at the host's path, or a serial device with the host on the far end of a
// cable. A link is made only where the path is free or a dangling link (as the simulator's
// --link); a link is never followed into a pseudo-terminal (a tap killed outright leaves its link
// to one behind, and the number may since serve someone else's terminal), and no device is used
// that is a session's terminal. A device is given back with the settings it had.
#include <termios.h>

#include <memory>
#include <string>

#include "cli/tap/host_opens.h"
#include "link/serial_line.h"
#include "sim/line/device_link.h"
#include "sim/line/pseudo_terminal.h"

class TapHostEnd {
  public:
    TapHostEnd() = default;
    ~TapHostEnd();
    TapHostEnd(const TapHostEnd&) = delete;
    TapHostEnd& operator=(const TapHostEnd&) = delete;

    // Makes the host's end at path, at baud until the host sets its own rate. false with the
    // reason; deviceRefused tells a device that could not be opened from a path refused.
    bool open(const std::string& path, int baud, std::string* error, bool* deviceRefused);

    // The descriptor the tap reads and writes (non-blocking): the pseudo-terminal's master, or
    // the device.
    int fd() const;
    bool isDevice() const { return !pty_; }
    // What the host set on its side of the pseudo-terminal; false for a device.
    bool hostSettings(SerialLineSettings* settings) const;
    // The host closed its port: what it had not read is dropped, as a port drops it, and a mark
    // it left behind is taken off. Returns how many bytes were dropped.
    size_t hostClosed();
    std::string describe() const;
    // Who holds the pseudo-terminal open, watched from before its link is made (none for a device).
    HostOpens& opens() { return opens_; }

  private:
    std::string path_;
    std::unique_ptr<sim::PseudoTerminal> pty_;
    HostOpens opens_;
    sim::DeviceLink link_;
    int device_ = -1;
    termios found_{};
};

// The process whose session has the terminal device as its controlling terminal, as /proc shows
// it ("1234 (bash)"); empty when none is seen.
std::string SessionOfTerminal(dev_t device, const std::string& procRoot = "/proc");
