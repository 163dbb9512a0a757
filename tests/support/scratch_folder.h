#pragma once
// A folder of a test's own under /tmp (quorvel-NAME-XXXXXX, made by mkdtemp, for its owner only),
// removed with everything in it when the holder ends, whatever the test left there.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name) {
        std::string pattern = "/tmp/quorvel-" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder() {
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Whether the folder was made.
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // A name in the folder.
    std::string in(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
