// The files of quorvel-cli, written once for every system over the calls of file_backend.h:
// paths, reading, and the crash-safe write (a new file under a temporary name, synced when asked,
// renamed over its name once whole).
#include "cli/files/cli_files.h"

#include <cstdio>
#include <cstring>

#include "cli/files/file_backend.h"

using namespace file_backend;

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

// What a path that is not a regular file is, for the messages.
const char* KindText(PathKind kind) {
    switch (kind) {
        case PathKind::Folder:
            return "a folder";
        case PathKind::Fifo:
            return "a FIFO";
        case PathKind::Device:
            return "a device";
        case PathKind::Socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

// What a new file can take the name of: nothing, a file, or a link, which the rename replaces.
bool TakesNewFile(PathKind kind) {
    return kind == PathKind::Missing || kind == PathKind::File || kind == PathKind::Link;
}

SystemError WriteAll(FileHandle file, const void* data, size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        size_t put = 0;
        if (SystemError code = WriteSome(file, bytes, count, &put))
            return code;
        bytes += put;
        count -= put;
    }
    return 0;
}

// Creates a file beside path under a name of its own and removes it again: whether a file can be
// created there at all. false with a message that starts with what.
bool TryCreatingBeside(const std::string& path, const std::string& what, std::string* error) {
    std::string temporary;
    FileHandle file = NO_FILE;
    if (SystemError code = CreateBeside(path, &temporary, &file)) {
        *error = what + ": " + Reason(code);
        return false;
    }
    CloseFile(file);
    RemoveEntry(temporary);
    return true;
}

}  // namespace

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && IsSeparator(path.back());
}

namespace {

// A path with one separator throughout (Windows takes "/" and "\\" alike), so that two paths
// compare by their names alone.
std::string OneSeparator(std::string path) {
    for (char& c : path) {
        if (IsSeparator(c))
            c = '/';
    }
    return path;
}

}  // namespace

bool SameResolvedPath(const std::string& first, const std::string& second) {
    return !first.empty() && NamesAlike(OneSeparator(first), OneSeparator(second));
}

bool ResolvedPathInside(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty() || inner.size() <= outer.size())
        return false;
    size_t at = outer.size();
    bool separated = IsSeparator(outer.back()) || IsSeparator(inner[at]);
    return separated && NamesAlike(OneSeparator(inner.substr(0, at)), OneSeparator(outer));
}

std::string ResolvedPath(const std::string& path, bool keepLast) {
    std::string absolute = AbsolutePathOf(path);
    if (absolute.empty())
        return "";
    std::string last;
    if (keepLast) {
        last = LastNameOf(absolute);
        absolute = ParentOf(absolute);
    }
    // As far as the path exists the system resolves it; the rest is taken as written.
    std::vector<std::string> rest;
    std::string existing = absolute;
    std::string real = RealPathOf(existing);
    while (real.empty() && ParentOf(existing) != existing) {
        rest.push_back(LastNameOf(existing));
        existing = ParentOf(existing);
        real = RealPathOf(existing);
    }
    std::string resolved = real.empty() ? existing : real;
    for (auto name = rest.rbegin(); name != rest.rend(); ++name) {
        if (*name == "..")
            resolved = ParentOf(resolved);
        else if (*name != "." && !name->empty())
            resolved = InFolder(resolved, *name);
    }
    if (last == "..")
        return ParentOf(resolved);
    return last.empty() || last == "." ? resolved : InFolder(resolved, last);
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

bool PathExists(const std::string& path) {
    return KindAt(path, false) != PathKind::Missing;
}

bool IsFolder(const std::string& path) {
    return KindAt(path, false) == PathKind::Folder;
}

bool IsLink(const std::string& path) {
    return KindAt(path, false) == PathKind::Link;
}

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<unsigned char>* bytes,
                   std::string* error) {
    FileHandle file = NO_FILE;
    PathKind kind = PathKind::Missing;
    if (SystemError code = OpenToRead(path, &file, &kind)) {
        *error = path + ": " + Reason(code);
        return false;
    }
    if (kind != PathKind::File) {
        *error =
            path + " is " + KindText(kind) +
            (kind == PathKind::Folder ? ", not a file" : ", not a regular file; it is not read");
        return false;
    }
    // One byte more than the limit tells a file that is too long.
    bytes->assign(limit + 1, 0);
    size_t count = 0;
    while (count < bytes->size()) {
        size_t got = 0;
        if (SystemError code = ReadSome(file, bytes->data() + count, bytes->size() - count, &got)) {
            *error = path + ": cannot be read (" + Reason(code) + ")";
            CloseFile(file);
            return false;
        }
        if (got == 0)
            break;
        count += got;
    }
    CloseFile(file);
    bytes->resize(count);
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

bool WriteBytesFile(const std::string& path, const unsigned char* data, size_t count,
                    std::string* error, bool sync) {
    // A FIFO or a device at path is replaced as a file is; only a folder cannot be.
    if (KindAt(path, false) == PathKind::Folder) {
        *error = "cannot write " + path + ": it is a folder";
        return false;
    }
    std::string temporary;
    FileHandle file = NO_FILE;
    SystemError code = CreateBeside(path, &temporary, &file);
    if (code == 0) {
        code = WriteAll(file, data, count);
        if (code == 0 && sync)
            code = SyncFile(file);
        SystemError closed = CloseFile(file);
        if (code == 0)
            code = closed;
        if (code == 0)
            code = Rename(temporary, path, true);
        if (code != 0)
            RemoveEntry(temporary);
    }
    if (code != 0) {
        *error = "cannot write " + path + ": " + Reason(code);
        return false;
    }
    return true;
}

bool ReplaceTextFile(const std::string& path, const std::string& text, std::string* error,
                     bool sync) {
    return WriteBytesFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                          error, sync);
}

bool GrowingFile::Begin(const std::string& path, std::string* error) {
    Finish(nullptr);
    PathKind kind = KindAt(path, false);
    if (!TakesNewFile(kind)) {
        *error = "cannot write " + path + ": it is " + KindText(kind);
        return false;
    }
    FileHandle file = NO_FILE;
    if (SystemError code = CreateBeside(path, &temporary_, &file)) {
        *error = "cannot write " + path + ": " + Reason(code);
        return false;
    }
    path_ = path;
    handle_ = file;
    size_ = 0;
    failure_.clear();
    return true;
}

bool GrowingFile::Append(const void* data, size_t count) {
    if (!IsOpen())
        return false;
    SystemError code = WriteAll(handle_, data, count);
    if (code == 0) {
        size_ += count;
        return true;
    }
    failure_ = Reason(code);
    // What went of the piece is cut off again: the file ends on a whole piece.
    if (SystemError cut = CutFileTo(handle_, size_))
        failure_ += "; and the piece could not be cut off again (" + Reason(cut) + ")";
    return false;
}

bool GrowingFile::Finish(std::string* error) {
    if (!IsOpen())
        return true;
    SystemError code = CloseFile(handle_);
    handle_ = CLOSED;
    if (code == 0)
        code = Rename(temporary_, path_, true);
    if (code != 0 && error)
        *error = "cannot write " + path_ + ": " + Reason(code) + "; what was written is in " +
                 temporary_;
    return code == 0;
}

bool CheckOutputFile(const std::string& path, std::string* error) {
    PathKind kind = KindAt(path, false);
    // A new file cannot take the place of a link to a folder on every system: refused as a folder.
    if (kind == PathKind::Link && KindAt(path, true) == PathKind::Folder)
        kind = PathKind::Folder;
    if (!TakesNewFile(kind)) {
        *error = "cannot write " + path + ": it is " + KindText(kind) +
                 (kind == PathKind::Folder ? "; give a file name" : ", not a regular file");
        return false;
    }
    return TryCreatingBeside(path, "cannot write " + path, error);
}

bool CheckReportFolder(const std::string& folder, std::string* error) {
    PathKind kind = KindAt(folder, true);
    if (kind != PathKind::Missing && kind != PathKind::Folder) {
        *error = "cannot use " + folder + " as a folder: it is a file";
        return false;
    }
    if (kind == PathKind::Missing) {
        // The missing parents first, each made for its owner alone.
        std::string parent = ParentOf(folder);
        if (parent != folder && parent != "." && parent != "/" &&
            KindAt(parent, true) == PathKind::Missing && !CheckReportFolder(parent, error))
            return false;
        if (!MakeFolder(folder, error))
            return false;
    }
    return TryCreatingBeside(InFolder(folder, "quorvel-write-check"),
                             "cannot write in the folder " + folder, error);
}
