#pragma once
// SHA-256 of a block of bytes, from the system: libcrypto on POSIX, BCrypt on Windows.
#include <cstddef>
#include <string>

// The digest as 64 lower-case hex digits; empty when the system could not compute it.
std::string Sha256Hex(const unsigned char* data, size_t count);
