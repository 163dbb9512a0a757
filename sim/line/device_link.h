#pragma once
// The symlink that quorvel-sim keeps to the device it serves (for example a wine prefix's
// dosdevices/com3). It takes only a free path or a dangling link, never a file or a link that
// still leads somewhere (another simulator's device, say), and at the end removes the link only
// while it is still the one it made.
#include <string>
#include <sys/types.h>

namespace sim {

class DeviceLink {
  public:
    DeviceLink() = default;
    ~DeviceLink() { remove(); }
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Makes `path` a link to `target`; false with the reason in `error`.
    bool make(const std::string& path, const std::string& target, std::string* error);
    // Removes the link if it is still the one made here.
    void remove();

  private:
    std::string path_;
    std::string target_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
};

}  // namespace sim
