#include <windows.h>
#include <bcrypt.h>

#include "cli/library/hex_digits.h"
#include "cli/library/sha256.h"

std::string Sha256Hex(const unsigned char* data, size_t count) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return "";
    unsigned char digest[32];
    // BCryptHash takes the whole block in one call; a template or a report is far below 4 GiB.
    NTSTATUS status = BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(data),
                                 static_cast<ULONG>(count), digest, sizeof digest);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return status == 0 ? HexDigits(digest, sizeof digest) : "";
}
