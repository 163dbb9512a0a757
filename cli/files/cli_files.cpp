// The parts of the file layer that need no system call.
#include <cstdio>
#include <cstring>

#include "cli/files/cli_files.h"
#include "cli/files/path_names.h"

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The length of path without the separators at its end (a lone root keeps its separator).
size_t TrimmedLength(const std::string& path) {
    size_t length = path.size();
    while (length > 1 && IsSeparator(path[length - 1]))
        --length;
    return length;
}

}  // namespace

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && IsSeparator(path.back());
}

bool SameResolvedPath(const std::string& first, const std::string& second) {
    return !first.empty() && NamesAlike(first, second);
}

bool ResolvedPathInside(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty() || inner.size() <= outer.size())
        return false;
    size_t at = outer.size();
    bool separated = IsSeparator(outer.back()) || IsSeparator(inner[at]);
    return separated && NamesAlike(inner.substr(0, at), outer);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || IsSeparator(folder.back()))
        return folder + name;
    return folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
    std::string trimmed = path.substr(0, TrimmedLength(path));
    size_t at = trimmed.size();
    while (at > 0 && !IsSeparator(trimmed[at - 1]))
        --at;
    if (at == 0) {
#ifdef _WIN32
        // "Z:name" lies in the current folder of drive Z.
        if (trimmed.size() >= 2 && trimmed[1] == ':')
            return trimmed.substr(0, 2);
#endif
        return ".";
    }
    std::string parent = trimmed.substr(0, at);
    while (parent.size() > 1 && IsSeparator(parent.back()) &&
           !(parent.size() == 3 && parent[1] == ':'))
        parent.pop_back();
    return parent;
}

std::string LastNameOf(const std::string& path) {
    std::string trimmed = path.substr(0, TrimmedLength(path));
    size_t at = trimmed.size();
    while (at > 0 && !IsSeparator(trimmed[at - 1]))
        --at;
#ifdef _WIN32
    if (at == 0 && trimmed.size() >= 2 && trimmed[1] == ':')
        at = 2;
#endif
    return trimmed.substr(at);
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

std::string NameBeside(const std::string& path, const std::string& suffix) {
    enum { LONGEST_NAME = 255, HASH_DIGITS = 16 };
    std::string last = LastNameOf(path);
    std::string name = "." + last + suffix;
    if (name.size() > LONGEST_NAME) {
        // FNV-1a over the whole name: the same name gives the same hash, two names two.
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : last)
            hash = (hash ^ c) * 1099511628211ull;
        char digits[HASH_DIGITS + 2];
        std::snprintf(digits, sizeof digits, "~%016llx", static_cast<unsigned long long>(hash));
        size_t keep = LONGEST_NAME - 1 - suffix.size() - (HASH_DIGITS + 1);
        // Cut where a character begins, so that a UTF-8 name stays whole characters.
        while (keep > 0 && (static_cast<unsigned char>(last[keep]) & 0xC0) == 0x80)
            --keep;
        name = "." + last.substr(0, keep) + digits + suffix;
    }
    return InFolder(ParentOf(path), name);
}

bool ReplaceTextFile(const std::string& path, const std::string& text, std::string* error,
                     bool sync) {
    return WriteBytesFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                          error, sync);
}
