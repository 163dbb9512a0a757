#pragma once
// What a station shows while it runs. On a terminal, a live table redrawn in place: slot, unit,
// step, result and time, with the counts below it. Anywhere else (a pipe, a log file), one plain
// line per event: a unit found, its outcome, a unit taken out. Each worker writes only its own
// row; the board holds one lock for all of them and for the drawing.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct SlotRow {
    std::string slot;
    std::string unit;
    std::string step;    // "waiting", "label?", a check-up step, "take out"
    std::string result;  // the last unit's outcome
    std::chrono::steady_clock::time_point since;  // when the step began
    double lastSeconds = -1;                      // the last unit's time
};

class StationBoard {
  public:
    // write: where the board goes (the console's error stream: the result line is the output).
    StationBoard(const std::vector<std::string>& slots,
                 std::function<void(const std::string&)> write, bool live);

    // A row's new step (and unit); its clock starts again.
    void step(size_t row, const std::string& unit, const std::string& step);
    // A unit's outcome, with the line said for it.
    void outcome(size_t row, const std::string& result, double seconds, const std::string& line);
    // A line of news (plain output), or below the table on a terminal.
    void say(const std::string& line);
    // The line under the table: the records written, the server.
    void footer(const std::string& text);

    // Redraws the table on a terminal; nothing otherwise.
    void draw();
    // The table as text, for the terminal and the tests.
    std::string table();

  private:
    std::string tableLocked() const;

    std::mutex mutex_;
    std::function<void(const std::string&)> write_;
    const bool live_;
    std::vector<SlotRow> rows_;
    std::string footer_;
    std::vector<std::string> news_;  // the last few lines, under the table
    size_t drawnLines_ = 0;
};
