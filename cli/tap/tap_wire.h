#pragma once
// The tap's wire (Linux): moves the bytes between the host's end and the module's port on a
// thread that waits on nothing but the two of them. The module's bytes are never held back: they
// are read as they come, and kept for the host, as its port would keep them, up to a bound (at
// least the largest stream); past it they are dropped, counted exactly. A host that closes its
// port loses what it had not read, and while no host has the port open the module's bytes reach
// no one. The host's bytes wait for the module's port, which stops the host as a full port
// would. The module's port follows the settings the host sets on its side of a pseudo-terminal;
// settings it cannot take are refused, and the host's bytes then do not reach the module. Every
// step becomes an event for the recorder, in the order it happened.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/tap/held_bytes.h"
#include "cli/tap/tap_events.h"
#include "cli/tap/tap_host_end.h"
#include "link/serial_line.h"

// What the tap keeps of the module's bytes that the host has not read, beside what the system's
// own buffers keep: four times the largest stream (an image, 40,032 bytes in frames).
constexpr size_t TAP_HELD_BYTES = 256 * 1024;

enum TapEnd { TAP_RUNNING, TAP_STOPPED, TAP_MODULE_GONE, TAP_HOST_GONE };

class TapWire {
  public:
    // Sets the module's port to settings; 1 when it holds them (ApplySerialLineSettings).
    using ApplySettings = std::function<int(int line, const SerialLineSettings& settings)>;

    TapWire(int module, TapHostEnd& host, TapEvents& events, int baud,
            size_t heldBytes = TAP_HELD_BYTES, ApplySettings apply = ApplySerialLineSettings);

    // Reads the settings the host's side starts with.
    void begin();
    // Moves bytes until stop is set or a side goes away.
    TapEnd run(const std::atomic<bool>& stop);
    // Why a side went away: " (Input/output error)".
    const std::string& why() const { return why_; }
    // The module's bytes dropped past the bound, and those that came while no host had the port
    // open; the bytes the host had not read when it closed.
    uint64_t droppedPastBound() const { return droppedPastBound_; }
    uint64_t droppedWithoutHost() const { return droppedWithoutHost_; }
    uint64_t unreadAtClose() const { return unreadAtClose_; }

  private:
    void noteOpens();
    void followHost();
    void applyPending();
    void readModule();
    void readHost();
    bool writeOut(int fd, HeldBytes& held, TapEnd gone);
    void emit(TapEventKind kind, LineDirection from, const uint8_t* bytes, size_t count,
              uint64_t timeUs, const std::string& note = "");
    void end(TapEnd end, int error);

    int module_;
    TapHostEnd& host_;
    TapEvents& events_;
    ApplySettings apply_;
    HeldBytes toHost_;
    HeldBytes toModule_;
    bool hostPresent_;
    SerialLineSettings hostSide_{};    // what the host set last
    SerialLineSettings moduleSide_{};  // what the module's port holds
    bool settingsPending_ = false;     // the host set new settings; applied once toModule_ is out
    bool refused_ = false;             // the module's port cannot take what the host set
    std::string refusedText_;
    uint64_t droppedPastBound_ = 0;
    uint64_t droppedWithoutHost_ = 0;
    uint64_t unreadAtClose_ = 0;
    TapEnd end_ = TAP_RUNNING;
    std::string why_;
};

// The settings in a line's words: "8N2", "7E1, RTS/CTS".
std::string DescribeLineShape(tcflag_t shape);
