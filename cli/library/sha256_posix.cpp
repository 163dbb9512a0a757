#include <openssl/evp.h>

#include "cli/library/hex_digits.h"
#include "cli/library/sha256.h"

std::string Sha256Hex(const unsigned char* data, size_t count) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, count, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return "";
    return HexDigits(digest, length);
}
