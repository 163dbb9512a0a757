#pragma once
// The bytes that one side has sent and the other has not taken yet, kept in order up to a bound,
// as a port's receive buffer keeps them: what does not fit is the caller's to count as dropped.
#include <cstddef>
#include <cstdint>
#include <vector>

class HeldBytes {
  public:
    explicit HeldBytes(size_t bound) : ring_(bound) {}

    // Keeps as many of the bytes as there is room for; returns how many.
    size_t put(const uint8_t* bytes, size_t count);
    // The oldest bytes, as many as lie one after the other in memory (for one write).
    const uint8_t* front() const { return ring_.data() + start_; }
    size_t frontLength() const;
    // Forgets the count oldest bytes (written out).
    void take(size_t count);
    void clear() { start_ = size_ = 0; }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t room() const { return ring_.size() - size_; }
    size_t bound() const { return ring_.size(); }

  private:
    std::vector<uint8_t> ring_;
    size_t start_ = 0;
    size_t size_ = 0;
};
