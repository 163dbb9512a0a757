/*
 * Creates a symlink at a path pointing to a target, replacing only a dangling link, and later
 * removes it only if the path is still that same link. make records the new link's inode, device
 * and target. remove checks those and the link type before unlinking, and forgets the path either
 * way.
 */
#include "sim/line/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {
namespace {

std::string LinkTarget(const std::string& path) {
    std::vector<char> target(4096);
    // One byte of the buffer is held back. The string is built from the returned length, since
    // readlink does not terminate it. On failure the target reads as empty.
    ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
    return length < 0 ? std::string() : std::string(target.data(), static_cast<size_t>(length));
}

}  // namespace

bool DeviceLink::make(const std::string& path, const std::string& target, std::string* error) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            *error = path + " exists and is not a link: not replaced";
            return false;
        }
        struct stat followed {};
        // stat follows the link, so success means its target exists.
        if (stat(path.c_str(), &followed) == 0) {
            *error = path + " leads to " + LinkTarget(path) +
                     ", which exists (perhaps another simulator serves it): not replaced";
            return false;
        }
        // A dangling link is what a simulator that ended without cleaning up leaves behind.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    // symlink never replaces: whoever made the path first in the meantime keeps it.
    if (symlink(target.c_str(), path.c_str()) != 0 || lstat(path.c_str(), &info) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    target_ = target;
    inode_ = info.st_ino;
    device_ = info.st_dev;
    return true;
}

void DeviceLink::remove() {
    if (path_.empty())
        return;
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_ino == inode_ &&
        info.st_dev == device_ && LinkTarget(path_) == target_) {
        unlink(path_.c_str());
    }
    // Clearing the path makes a second remove do nothing.
    path_.clear();
}

}  // namespace sim
