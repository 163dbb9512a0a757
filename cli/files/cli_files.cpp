#include "cli/files/cli_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

std::string Reason(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool PathExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<unsigned char>* bytes,
                   std::string* error) {
    if (IsFolder(path)) {
        *error = path + " is a folder, not a file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = Reason(path);
        return false;
    }
    // One byte more than the limit tells a file that is too long.
    bytes->assign(limit + 1, 0);
    size_t count = std::fread(bytes->data(), 1, bytes->size(), file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    bytes->resize(count);
    if (failed) {
        *error = path + ": cannot be read";
        return false;
    }
    if (count > limit) {
        *error = path + " is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

bool ReadTemplateFile(const std::string& path, TemplateStore* store, std::string* error) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, TEMPLATE_SIZE, &bytes, error)) {
        if (error->find(" is longer than") != std::string::npos)
            *error = path + " is longer than 512 bytes; a template file holds exactly 512 bytes";
        return false;
    }
    if (bytes.size() != TEMPLATE_SIZE) {
        *error = path + " holds " + std::to_string(bytes.size()) +
                 (bytes.size() == 1 ? " byte" : " bytes") +
                 "; a template file holds exactly 512 bytes";
        return false;
    }
    std::memcpy(store->bytes, bytes.data(), TEMPLATE_SIZE);
    store->length = TEMPLATE_SIZE;
    return true;
}

bool CheckOutputFile(const std::string& path, std::string* error) {
    if (IsFolder(path)) {
        *error = "cannot write " + path + ": it is a folder; give a file name";
        return false;
    }
    std::FILE* existing = std::fopen(path.c_str(), "rb");
    if (existing) {
        std::fclose(existing);
        // Appending opens for writing without changing a byte.
        std::FILE* file = std::fopen(path.c_str(), "ab");
        if (!file) {
            *error = "cannot write " + Reason(path);
            return false;
        }
        std::fclose(file);
        return true;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + Reason(path);
        return false;
    }
    std::fclose(file);
    std::remove(path.c_str());
    return true;
}

bool CheckReportFolder(const std::string& folder, std::string* error) {
    if (PathExists(folder) && !IsFolder(folder)) {
        *error = "cannot use " + folder + " as a folder: it is a file";
        return false;
    }
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        *error = "cannot create the folder " + folder + ": " + failure.message();
        return false;
    }
    std::string probe = InFolder(folder, ".quorvel-write-check");
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file) {
        *error = "cannot write in the folder " + Reason(folder);
        return false;
    }
    std::fclose(file);
    std::remove(probe.c_str());
    return true;
}

bool WriteBytesFile(const std::string& path, const unsigned char* data, size_t count,
                    std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + Reason(path);
        return false;
    }
    bool written = std::fwrite(data, 1, count, file) == count;
    if (std::fclose(file) != 0)
        written = false;
    if (!written) {
        *error = "cannot write " + path + ": the file is incomplete";
        return false;
    }
    return true;
}

bool ReplaceTextFile(const std::string& path, const std::string& text, std::string* error) {
    std::string partial = path + ".partial";
    if (!WriteBytesFile(partial, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                        error))
        return false;
    std::error_code failure;
    std::filesystem::rename(partial, path, failure);
    if (failure) {
        *error = "cannot write " + path + ": " + failure.message();
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
