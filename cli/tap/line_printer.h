#pragma once
// The tap's live lines, written to standard output by a thread of their own: a pager, Ctrl-S or
// a pipe nobody reads stops only the printing, never the line. Lines wait up to a bound; past it
// they are counted, and a line says how many once the output moves again (the capture has them
// all). POSIX.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class LinePrinter {
  public:
    LinePrinter(int fd, size_t boundBytes);
    ~LinePrinter();
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    // Never waits.
    void print(const std::string& line);
    // Writes what waits for up to waitMs, then stops; what is left is not printed. How many
    // lines were not printed in all.
    size_t finish(int waitMs);

  private:
    void run();
    bool write(const std::string& line);

    int fd_;
    size_t bound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    size_t queuedBytes_ = 0;
    size_t skipped_ = 0;     // since the last notice
    size_t notPrinted_ = 0;  // in all
    bool stopping_ = false;
    bool broken_ = false;  // the output is gone (a closed pipe)
    std::chrono::steady_clock::time_point deadline_{};
    std::thread thread_;
};
