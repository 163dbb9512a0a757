#pragma once
// Linux only: who has the host's end of the tap open, told by the system's notices of each open
// and close of the pseudo-terminal's path (inotify). The tap keeps a descriptor of its own on the
// terminal from before the watch starts, so the count is the host programs' alone; a port that
// no program holds open takes no bytes, and a host gets only what came while it held it.
#include <string>

class HostOpens {
  public:
    HostOpens() = default;
    ~HostOpens();
    HostOpens(const HostOpens&) = delete;
    HostOpens& operator=(const HostOpens&) = delete;

    // Starts watching path. false with the reason.
    bool watch(const std::string& path, std::string* error);
    // Readable when notices wait.
    int fd() const { return fd_; }

    struct Change {
        int opens = 0;           // open descriptions now
        bool allClosed = false;  // the count fell to 0 among the notices read
        bool opened = false;     // an open among them
    };
    // Reads the notices that wait.
    Change take();

  private:
    int fd_ = -1;
    int opens_ = 0;
};
