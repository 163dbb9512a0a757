/*
 * Keeps one line's rate: piece() counts bytes that are no frame since the last verified frame, and
 * next() and switchTo() reset that count and stamp the change, so pieces read before it are
 * ignored.
 */
#include "cli/sniff/line_rate.h"

#include <algorithm>

#include "cli/ports/module_rates.h"

LineRate::LineRate(int startRate, bool hunting) : rate_(startRate), hunting_(hunting) {}

bool LineRate::piece(const LinePiece& piece) {
    if (piece.timeUs < changedUs_)
        return false;
    if (piece.kind == PIECE_FRAME) {
        settled_ = true;
        noFrameBytes_ = 0;
        return false;
    }
    noFrameBytes_ += static_cast<int>(piece.bytes.size());
    return hunting_ && noFrameBytes_ >= (settled_ ? SETTLED_BYTES : HUNT_BYTES);
}

int LineRate::next(uint64_t atUs) {
    changedUs_ = atUs;
    const std::vector<int>& rates = ModuleBaudRates();
    auto at = std::find(rates.begin(), rates.end(), rate_);
    // From the last rate in ModuleBaudRates, or from a rate not in the list, it starts again at
    // the first.
    rate_ = at == rates.end() || at + 1 == rates.end() ? rates.front() : *(at + 1);
    settled_ = false;
    noFrameBytes_ = 0;
    return rate_;
}

void LineRate::switchTo(int rate, uint64_t atUs) {
    changedUs_ = atUs;
    rate_ = rate;
    settled_ = false;
    noFrameBytes_ = 0;
}
