#include "capture/line_splitter.h"

#include <algorithm>
#include <cstdint>

#include "link/frame_codec.h"

namespace {

// A run of bytes that are no frame comes out in pieces of at most this many bytes.
enum { DROPPED_RUN_LIMIT = 4096 };

bool IsHeaderAt(const std::vector<uint8_t>& bytes, size_t at) {
    return at + 1 < bytes.size() && bytes[at] == 0xEF && bytes[at + 1] == 0x01;
}

// The whole frame size that the Header at `at` announces, or 0 when no frame can have it.
size_t AnnouncedSize(const std::vector<uint8_t>& bytes, size_t at) {
    size_t length = bytes[at + 7] * 256u + bytes[at + 8];
    size_t total = length + FRAME_HEADER_LENGTH;
    // Length 0 and 1 leave no room for a Checksum; above MAX_FRAME_LENGTH no frame is valid.
    if (length < 2 || total > MAX_FRAME_LENGTH)
        return 0;
    return total;
}

bool Verifies(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
    unsigned char body[MAX_FRAME_LENGTH];
    int bodyLength = 0;
    return ParseFrame(bytes.data() + at, static_cast<int>(size), body, &bodyLength) == 1;
}

// Where a whole frame that verifies starts after the first byte, or 0 when none does.
size_t LaterVerifiedFrame(const std::vector<uint8_t>& bytes) {
    for (size_t at = 1; at + FRAME_HEADER_LENGTH <= bytes.size(); ++at) {
        if (!IsHeaderAt(bytes, at))
            continue;
        size_t size = AnnouncedSize(bytes, at);
        if (size && at + size <= bytes.size() && Verifies(bytes, at, size))
            return at;
    }
    return 0;
}

}  // namespace

void LineSplitter::feed(const uint8_t* bytes, size_t count, uint64_t timeUs) {
    if (count == 0)
        return;
    pending_.insert(pending_.end(), bytes, bytes + count);
    arrivals_.push_back({consumed_ + pending_.size(), timeUs});
    advance();
}

bool LineSplitter::next(LinePiece* piece) {
    if (ready_.empty())
        return false;
    *piece = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void LineSplitter::releaseDropped() {
    emitDropped();
    forgetArrivals();
}

void LineSplitter::finish() {
    drop(pending_.size());
    emitDropped();
    forgetArrivals();
}

void LineSplitter::advance() {
    for (;;) {
        size_t start = 0;
        while (start < pending_.size() && !IsHeaderAt(pending_, start))
            ++start;
        // A lone EF at the very end may still become a Header.
        if (start == pending_.size() && start > 0 && pending_.back() == 0xEF)
            --start;
        drop(start);
        if (pending_.size() < FRAME_HEADER_LENGTH)
            break;
        size_t size = AnnouncedSize(pending_, 0);
        if (size == 0) {
            drop(1);
            continue;
        }
        if (pending_.size() < size) {
            // Still waiting: a verified frame that has already arrived behind this Header shows
            // that the Header was false (a frame the sender broke off, or noise).
            size_t later = LaterVerifiedFrame(pending_);
            if (later == 0)
                break;
            drop(later);
            continue;
        }
        if (!Verifies(pending_, 0, size)) {
            failed_.push_back({consumed_, consumed_ + size});
            drop(1);
            continue;
        }
        emitDropped();
        std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + static_cast<long>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
        consumed_ += size;
        emit(PIECE_FRAME, std::move(frame), consumed_ - size);
    }
    if (dropped_.size() >= DROPPED_RUN_LIMIT)
        emitDropped();
    forgetArrivals();
}

void LineSplitter::drop(size_t count) {
    dropped_.insert(dropped_.end(), pending_.begin(), pending_.begin() + static_cast<long>(count));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(count));
    consumed_ += count;
}

void LineSplitter::emitDropped() {
    if (dropped_.empty())
        return;
    uint64_t runStart = consumed_ - dropped_.size();
    uint64_t cursor = runStart;
    auto part = [&](uint64_t from, uint64_t to) {
        return std::vector<uint8_t>(dropped_.begin() + static_cast<long>(from - runStart),
                                    dropped_.begin() + static_cast<long>(to - runStart));
    };
    // A failed frame whose bytes all went into this run is that frame; one that a verified frame
    // or the end of the run cut into is just bytes.
    for (const Span& span : failed_) {
        if (span.start < cursor || span.end > consumed_)
            continue;
        if (span.start > cursor)
            emit(PIECE_DROPPED_BYTES, part(cursor, span.start), cursor);
        emit(PIECE_REJECTED_FRAME, part(span.start, span.end), span.start);
        cursor = span.end;
    }
    if (cursor < consumed_)
        emit(PIECE_DROPPED_BYTES, part(cursor, consumed_), cursor);
    dropped_.clear();
    failed_.clear();
}

void LineSplitter::emit(LinePieceKind kind, std::vector<uint8_t> bytes, uint64_t start) {
    LinePiece piece;
    piece.kind = kind;
    piece.timeUs = timeOf(start + bytes.size() - 1);
    piece.bytes = std::move(bytes);
    ready_.push_back(std::move(piece));
}

uint64_t LineSplitter::timeOf(uint64_t offset) const {
    for (const Arrival& arrival : arrivals_) {
        if (arrival.end > offset)
            return arrival.timeUs;
    }
    return arrivals_.empty() ? 0 : arrivals_.back().timeUs;
}

void LineSplitter::forgetArrivals() {
    uint64_t oldest = consumed_ - dropped_.size();
    while (!arrivals_.empty() && arrivals_.front().end <= oldest)
        arrivals_.pop_front();
}

uint64_t LineSplitter::heldSinceUs() const {
    if ((pending_.empty() && dropped_.empty()) || arrivals_.empty())
        return UINT64_MAX;
    return arrivals_.front().timeUs;
}

uint64_t LineSplitter::lastHeldUs() const {
    if ((pending_.empty() && dropped_.empty()) || arrivals_.empty())
        return 0;
    return arrivals_.back().timeUs;
}

LineSplitter& DuplexSplitter::side(LineDirection direction) {
    return direction == HOST_TO_MODULE ? fromHost_ : fromModule_;
}

void DuplexSplitter::feed(LineDirection from, const uint8_t* bytes, size_t count, uint64_t timeUs) {
    LineDirection other = from == HOST_TO_MODULE ? MODULE_TO_HOST : HOST_TO_MODULE;
    side(other).releaseDropped();
    collect(other);
    side(from).feed(bytes, count, timeUs);
    collect(from);
}

void DuplexSplitter::add(LineDirection from, LinePiece piece) {
    side(from).finish();
    collect(from);
    piece.direction = from;
    (from == HOST_TO_MODULE ? fromHostReady_ : fromModuleReady_).push_back(std::move(piece));
}

bool DuplexSplitter::next(LinePiece* piece) {
    bool host = !fromHostReady_.empty();
    bool module = !fromModuleReady_.empty();
    if (!host && !module)
        return false;
    // The earlier of the two sides' first pieces; at the same time the host's, which came first.
    if (host && module)
        module = fromModuleReady_.front().timeUs < fromHostReady_.front().timeUs;
    std::deque<LinePiece>& ready = module ? fromModuleReady_ : fromHostReady_;
    const LineSplitter& other = module ? fromHost_ : fromModule_;
    if (other.heldSinceUs() < ready.front().timeUs)
        return false;
    *piece = std::move(ready.front());
    ready.pop_front();
    return true;
}

void DuplexSplitter::releaseDropped() {
    fromHost_.releaseDropped();
    fromModule_.releaseDropped();
    collect(HOST_TO_MODULE);
    collect(MODULE_TO_HOST);
}

void DuplexSplitter::releaseStale(uint64_t quietSinceUs) {
    for (LineDirection direction : {HOST_TO_MODULE, MODULE_TO_HOST}) {
        LineSplitter& held = side(direction);
        if (held.lastHeldUs() != 0 && held.lastHeldUs() < quietSinceUs) {
            held.finish();
            collect(direction);
        }
    }
}

void DuplexSplitter::finish() {
    fromHost_.finish();
    fromModule_.finish();
    collect(HOST_TO_MODULE);
    collect(MODULE_TO_HOST);
}

void DuplexSplitter::collect(LineDirection direction) {
    std::deque<LinePiece>& ready = direction == HOST_TO_MODULE ? fromHostReady_ : fromModuleReady_;
    LinePiece piece;
    while (side(direction).next(&piece)) {
        piece.direction = direction;
        ready.push_back(std::move(piece));
    }
}
