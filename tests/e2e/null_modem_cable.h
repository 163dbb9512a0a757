#pragma once
// A null-modem cable between two COM ports of a wine prefix: two pseudo-terminals whose masters a
// thread joins, each byte written at one end read at the other, as two adapters cabled TX to RX.
// Each end is reached through a link (COM3 -> /dev/pts/N) made here and removed at the end.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "sim/line/pseudo_terminal.h"

class NullModemCable {
  public:
    NullModemCable(const std::string& firstLink, const std::string& secondLink)
        : firstLink_(firstLink), secondLink_(secondLink) {
        unlink(firstLink_.c_str());
        unlink(secondLink_.c_str());
        linked_ = first_.ok() && second_.ok() &&
                  symlink(first_.slavePath().c_str(), firstLink_.c_str()) == 0 &&
                  symlink(second_.slavePath().c_str(), secondLink_.c_str()) == 0;
        relay_ = std::thread([this] { relay(); });
    }
    ~NullModemCable() {
        stopping_ = true;
        relay_.join();
        unlink(firstLink_.c_str());
        unlink(secondLink_.c_str());
    }
    NullModemCable(const NullModemCable&) = delete;
    NullModemCable& operator=(const NullModemCable&) = delete;

    bool ok() const { return linked_; }

  private:
    void relay() {
        while (!stopping_) {
            pollfd ready[2] = {{first_.masterFd(), POLLIN, 0}, {second_.masterFd(), POLLIN, 0}};
            if (poll(ready, 2, 50) <= 0)
                continue;
            if (ready[0].revents & POLLIN)
                carry(first_, second_);
            if (ready[1].revents & POLLIN)
                carry(second_, first_);
        }
    }
    static void carry(sim::PseudoTerminal& from, sim::PseudoTerminal& to) {
        uint8_t buffer[4096];
        ssize_t count = read(from.masterFd(), buffer, sizeof buffer);
        if (count > 0)
            to.write(buffer, static_cast<size_t>(count));
    }

    std::string firstLink_;
    std::string secondLink_;
    sim::PseudoTerminal first_;
    sim::PseudoTerminal second_;
    bool linked_ = false;
    std::atomic<bool> stopping_{false};
    std::thread relay_;
};
