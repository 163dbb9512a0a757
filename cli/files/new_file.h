#pragma once
// A file that a run creates for itself and writes as it goes (a capture): created new, so that a
// file or a link already at the path is refused, never followed or overwritten; readable and
// writable by its owner alone (0600 on POSIX, whatever the umask).
#include <cstddef>
#include <cstdint>
#include <string>

class NewFile {
  public:
    NewFile() = default;
    ~NewFile() { close(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // false with a message that names the file and the system's reason.
    bool create(const std::string& path, std::string* error);
    // Writes all count bytes; false when they did not all go.
    bool write(const void* data, size_t count);
    void close();
    bool isOpen() const { return handle_ != kClosed; }

  private:
    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed;  // a descriptor on POSIX, a HANDLE on Windows
};
