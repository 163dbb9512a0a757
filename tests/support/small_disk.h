#pragma once
// A small file system of its own (tmpfs) at a folder, to fill: the test of a full disk. Mounting
// needs root; without it the disk is not ready and the test skips. Unmounted at the end.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class SmallDisk {
  public:
    SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
        std::filesystem::create_directories(folder);
        mounted_ = geteuid() == 0 &&
                   mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk() { Unmount(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return mounted_; }
    // What was written there goes with the file system.
    void Unmount() {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

  private:
    std::string folder_;
    bool mounted_ = false;
};
