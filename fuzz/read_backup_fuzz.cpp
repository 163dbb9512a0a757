// ReadBackup on a manifest and its files from the input: the manifest text up to the first zero
// byte, then the files in the order restore asks for them, each as two bytes of length
// (big-endian) and that many bytes. Checks that what is accepted is exactly what the manifest
// promises: each listed slot once, under its own file name, 512 bytes that hash to its checksum;
// and that a refusal says why and hands back nothing.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/library/backup_manifest.h"
#include "cli/library/sha256.h"
#include "fuzz/fuzz_require.h"
#include "fuzz/fuzz_targets.h"

void FuzzReadBackup(const uint8_t* data, size_t size) {
    const void* zero = size ? std::memchr(data, 0, size) : nullptr;
    size_t manifestSize =
        zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
    std::string text(reinterpret_cast<const char*>(data), manifestSize);
    size_t at = zero ? manifestSize + 1 : size;
    std::vector<std::string> asked;
    BackupFileReader readFile = [&](const std::string& name, std::vector<unsigned char>* bytes,
                                    std::string* error) {
        asked.push_back(name);
        if (size - at < 2) {
            *error = name + ": No such file or directory";
            return false;
        }
        size_t length = std::min<size_t>(data[at] * 256u + data[at + 1], size - at - 2);
        at += 2;
        // As the folder reader does: a file longer than a template is refused, not read.
        if (length > TEMPLATE_SIZE) {
            at += length;
            *error = name + " is longer than 512 bytes";
            return false;
        }
        bytes->assign(data + at, data + at + length);
        at += length;
        return true;
    };
    BackupManifest manifest;
    std::vector<BackupTemplate> templates;
    std::string error;
    if (!ReadBackup(text, readFile, &manifest, &templates, &error)) {
        FUZZ_REQUIRE(!error.empty(), "a refusal says why");
        FUZZ_REQUIRE(templates.empty() && manifest.entries.empty(), "a refusal hands back nothing");
        return;
    }
    FUZZ_REQUIRE(error.empty(), "no message on success");
    FUZZ_REQUIRE(templates.size() == manifest.entries.size(), "one template per listed slot");
    FUZZ_REQUIRE(asked.size() == manifest.entries.size(), "each file read once");
    std::set<int> slots;
    for (size_t i = 0; i < templates.size(); ++i) {
        const BackupEntry& entry = manifest.entries[i];
        FUZZ_REQUIRE(entry.slot >= 0 && entry.slot <= 65535, "a slot of the library");
        FUZZ_REQUIRE(slots.insert(entry.slot).second, "each slot once");
        FUZZ_REQUIRE(entry.file == SlotFileName(entry.slot), "only the slot's own file name");
        FUZZ_REQUIRE(asked[i] == entry.file, "the file read is the one listed");
        FUZZ_REQUIRE(templates[i].slot == entry.slot, "the template is the slot's");
        FUZZ_REQUIRE(Sha256Hex(templates[i].bytes, TEMPLATE_SIZE) == entry.sha256,
                     "the bytes hash to the listed checksum");
    }
    // What was accepted reads back the same once written again.
    BackupManifest again;
    std::string againError;
    FUZZ_REQUIRE(ParseManifest(ManifestText(manifest), &again, &againError),
                 "a manifest written from an accepted one is accepted");
    FUZZ_REQUIRE(again.entries.size() == manifest.entries.size(), "the same slots");
}
