/*
 * A fixed ring of bound bytes: start_ marks the oldest byte, size_ counts those held, and writes
 * past the end wrap to index 0.
 */
#include "cli/tap/held_bytes.h"

#include <algorithm>
#include <cstring>

size_t HeldBytes::put(const uint8_t* bytes, size_t count) {
    size_t kept = std::min(count, room());
    size_t end = (start_ + size_) % ring_.size();
    // With bound 8, start 6 and size 1, putting 4 bytes writes 1 at index 7 and 3 from index 0.
    size_t first = std::min(kept, ring_.size() - end);
    std::memcpy(ring_.data() + end, bytes, first);
    std::memcpy(ring_.data(), bytes + first, kept - first);
    size_ += kept;
    return kept;
}

size_t HeldBytes::frontLength() const {
    return std::min(size_, ring_.size() - start_);
}

void HeldBytes::take(size_t count) {
    count = std::min(count, size_);
    start_ = (start_ + count) % ring_.size();
    size_ -= count;
    if (size_ == 0)
        start_ = 0;
}
