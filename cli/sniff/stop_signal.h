#pragma once
// While one lives, SIGTERM (a service manager, timeout(1), Wireshark stopping a capture) asks the
// run to stop as Ctrl-C does, so that the capture is closed and the ports let go; the signal's
// earlier action comes back at the end. Nothing on Windows, which has no such signal.
#include <memory>

class TerminationAsInterrupt {
  public:
    TerminationAsInterrupt();
    ~TerminationAsInterrupt();
    TerminationAsInterrupt(const TerminationAsInterrupt&) = delete;
    TerminationAsInterrupt& operator=(const TerminationAsInterrupt&) = delete;

  private:
    struct Earlier;  // the earlier action, as the system keeps it
    std::unique_ptr<Earlier> earlier_;
};
