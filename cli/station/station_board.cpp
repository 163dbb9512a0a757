/*
 * Keeps one row per slot and shows them either as a table redrawn in place or as plain lines
 * passed straight to the writer. Workers call step and outcome for their own row and say for news,
 * while the main thread sets the footer and calls draw on a timer. step, outcome, say, footer,
 * table and draw each take the one mutex, and tableLocked expects it to be held already. In live
 * mode lines are kept as news under the table instead of being written, and draw moves the cursor
 * back over its last frame before writing the whole table anew.
 */
#include "cli/station/station_board.h"

#include <algorithm>
#include <cstdio>

namespace {

// The news lines kept under the live table.
constexpr size_t kNewsLines = 6;
// A news line under the live table is cut to this width: a line the terminal wraps would throw the
// redraw's count of lines off.
constexpr size_t kNewsWidth = 100;

std::string Cut(const std::string& line) {
    if (line.size() <= kNewsWidth)
        return line;
    // A line of up to 100 bytes stays whole. A longer one is cut to 97 bytes plus "...", so 100 in
    // all, unless byte 97 is the middle of a character: if a three-byte character starts at 96,
    // end steps back to 96 and the result is 99 bytes.
    size_t end = kNewsWidth - 3;
    // Not inside a character of several bytes.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    return line.substr(0, end) + "...";
}

// Counts bytes: "ab" at width 4 becomes "ab  ", and a text of width or more is cut to exactly
// width.
std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text.substr(0, width)
                                : text + std::string(width - text.size(), ' ');
}

// One decimal and the unit: 2.345 gives "2.3 s". snprintf cuts its text to the buffer's size.
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

// Each slot starts with no unit, step "waiting", no result, its clock at now, and lastSeconds -1,
// which the table reads as no last time. The row index passed later is the slot's position in this
// vector.
StationBoard::StationBoard(const std::vector<std::string>& slots,
                           std::function<void(const std::string&)> write, bool live)
    : write_(std::move(write)), live_(live) {
    for (const std::string& slot : slots)
        rows_.push_back({slot, "", "waiting", "", std::chrono::steady_clock::now(), -1});
}

void StationBoard::step(size_t row, const std::string& unit, const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_[row].unit = unit;
    rows_[row].step = step;
    // Restarting the clock makes the time column count from this step, not from the unit's start.
    rows_[row].since = std::chrono::steady_clock::now();
}

void StationBoard::outcome(size_t row, const std::string& result, double seconds,
                           const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // unit and step are left as they are; only the result and the last time change.
    rows_[row].result = result;
    rows_[row].lastSeconds = seconds;
    if (live_) {
        news_.push_back(Cut(line));
        // Only the last six lines stay: the seventh push drops the oldest.
        if (news_.size() > kNewsLines)
            news_.erase(news_.begin());
    } else {
        // Written while the lock is held, so lines from different workers never interleave.
        write_(line + "\n");
    }
}

void StationBoard::say(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_) {
        news_.push_back(Cut(line));
        if (news_.size() > kNewsLines)
            news_.erase(news_.begin());
    } else {
        write_(line + "\n");
    }
}

void StationBoard::footer(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    footer_ = text;
}

std::string StationBoard::tableLocked() const {
    // Each column is as wide as its longest entry, at least 4 for its header, with slot capped at
    // 40 and unit at 24. Example: slots "A" and "ttyUSB10" give a slot column of 8.
    size_t slotWidth = 4;
    size_t unitWidth = 4;
    for (const SlotRow& row : rows_) {
        slotWidth = std::max(slotWidth, row.slot.size());
        unitWidth = std::max(unitWidth, row.unit.size());
    }
    slotWidth = std::min<size_t>(slotWidth, 40);
    unitWidth = std::min<size_t>(unitWidth, 24);
    // One now for every row, so the times in one frame are measured against the same instant.
    auto now = std::chrono::steady_clock::now();
    std::string text = Padded("slot", slotWidth) + "  " + Padded("unit", unitWidth) + "  " +
                       Padded("step", 16) + "  " + Padded("result", 6) + "  time\n";
    for (const SlotRow& row : rows_) {
        double seconds = std::chrono::duration<double>(now - row.since).count();
        std::string time = Seconds(seconds);
        // A row that has finished a unit shows both clocks, for example "3.2 s (last 41.0 s)".
        if (row.lastSeconds >= 0)
            time += " (last " + Seconds(row.lastSeconds) + ")";
        text += Padded(row.slot, slotWidth) + "  " + Padded(row.unit, unitWidth) + "  " +
                Padded(row.step, 16) + "  " + Padded(row.result, 6) + "  " + time + "\n";
    }
    if (!footer_.empty())
        text += footer_ + "\n";
    for (const std::string& line : news_)
        text += line + "\n";
    return text;
}

std::string StationBoard::table() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tableLocked();
}

void StationBoard::draw() {
    if (!live_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = tableLocked();
    std::string frame;
    // Back to the table's first line, then each line drawn anew and the rest of it cleared.
    if (drawnLines_ > 0)
        frame += "\r\x1b[" + std::to_string(drawnLines_) + "A";
    // Every line from tableLocked ends in a newline, so this loop counts them all and leaves
    // nothing behind.
    size_t lines = 0;
    size_t start = 0;
    size_t end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        frame += text.substr(start, end - start) + "\x1b[K\n";
        start = end + 1;
        ++lines;
    }
    // A table that got shorter leaves no old lines behind.
    for (size_t i = lines; i < drawnLines_; ++i)
        frame += "\x1b[K\n";
    // Keeps the larger count: after a 10-line frame, a 7-line one is followed by 3 cleared lines
    // and the cursor ends below all 10, so the next draw must go up 10.
    drawnLines_ = std::max(lines, drawnLines_);
    write_(frame);
}
