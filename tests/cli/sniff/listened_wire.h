#pragma once
// A line between a host program and the module with two receive-only adapters on it, on
// pseudo-terminals: the host opens hostPath(), a relay carries its bytes to the module's device and
// the module's back, and copies each direction to a pseudo-terminal of its own, which the listener
// opens (hostRxPath(), moduleRxPath()). Like a UART at another rate, a copy whose listener has set
// its side to another rate than the host's gets other bytes (each one inverted). Bytes take their
// line time at the host's rate, as on a wire. The relay keeps what crossed, in order and with its
// direction.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/line_direction.h"
#include "link/serial_line.h"
#include "sim/line/pseudo_terminal.h"

struct CrossedBytes {
    LineDirection from;
    std::vector<uint8_t> bytes;
};

class ListenedWire {
  public:
    explicit ListenedWire(const std::string& moduleDevice) {
        module_ = OpenSerialLine(moduleDevice.c_str(), 57600, SERIAL_LINE_NONBLOCKING, nullptr);
        for (sim::PseudoTerminal* copy : {&hostCopy_, &moduleCopy_}) {
            int master = copy->masterFd();
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
        relay_ = std::thread([this] { relay(); });
    }
    ~ListenedWire() {
        stopping_ = true;
        relay_.join();
        CloseSerialLine(module_);
    }
    ListenedWire(const ListenedWire&) = delete;
    ListenedWire& operator=(const ListenedWire&) = delete;

    bool ok() const { return module_ >= 0 && host_.ok() && hostCopy_.ok() && moduleCopy_.ok(); }
    const std::string& hostPath() const { return host_.slavePath(); }
    const std::string& hostRxPath() const { return hostCopy_.slavePath(); }
    const std::string& moduleRxPath() const { return moduleCopy_.slavePath(); }

    std::vector<CrossedBytes> crossed() {
        std::lock_guard<std::mutex> hold(mutex_);
        return crossed_;
    }
    // Bytes a copy could not take (its listener did not read them in time).
    long lostCopyBytes() const { return lost_; }

  private:
    void relay() {
        while (!stopping_) {
            pollfd ready[2] = {{host_.masterFd(), POLLIN, 0}, {module_, POLLIN, 0}};
            if (poll(ready, 2, 20) <= 0)
                continue;
            if (ready[0].revents & POLLIN)
                pass(HOST_TO_MODULE, host_.masterFd(), module_, hostCopy_.masterFd());
            if (ready[1].revents & POLLIN)
                pass(MODULE_TO_HOST, module_, host_.masterFd(), moduleCopy_.masterFd());
        }
    }

    void pass(LineDirection from, int source, int target, int copy) {
        uint8_t buffer[4096];
        ssize_t count = read(source, buffer, sizeof buffer);
        if (count <= 0)
            return;
        size_t size = static_cast<size_t>(count);
        WriteAll(target, buffer, size);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            crossed_.push_back({from, std::vector<uint8_t>(buffer, buffer + size)});
        }
        // The line runs at the rate the host set on its side.
        if (SerialLineRate(copy) != SerialLineRate(host_.masterFd())) {
            for (size_t i = 0; i < size; ++i)
                buffer[i] = static_cast<uint8_t>(~buffer[i]);
        }
        size_t done = 0;
        while (done < size) {
            ssize_t written = write(copy, buffer + done, size - done);
            if (written <= 0)
                break;
            done += static_cast<size_t>(written);
        }
        lost_ += static_cast<long>(size - done);
        // The bytes take their time on the line (11 bit times each, 8N2): the next bytes, the
        // answer to these among them, cannot come sooner.
        int rate = SerialLineRate(host_.masterFd());
        if (rate > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(size * 11 * 1000000 / rate));
    }

    static void WriteAll(int fd, const uint8_t* bytes, size_t count) {
        size_t done = 0;
        while (done < count) {
            ssize_t written = write(fd, bytes + done, count - done);
            if (written > 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, 1000) != 1)
                return;
        }
    }

    sim::PseudoTerminal host_;
    sim::PseudoTerminal hostCopy_;
    sim::PseudoTerminal moduleCopy_;
    int module_ = -1;
    std::mutex mutex_;
    std::vector<CrossedBytes> crossed_;
    std::atomic<long> lost_{0};
    std::atomic<bool> stopping_{false};
    std::thread relay_;
};
