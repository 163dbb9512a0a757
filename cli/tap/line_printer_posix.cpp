/*
 * Queues lines under one mutex and writes them from a thread started in the constructor. print
 * only appends a line or counts a skip, and run takes lines one at a time and writes them outside
 * the lock. finish sets the stop and its deadline, then wakes and joins the thread, so any print
 * after it is counted as not printed.
 */
#include "cli/tap/line_printer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

LinePrinter::LinePrinter(int fd, size_t boundBytes) : fd_(fd), bound_(boundBytes) {
    thread_ = std::thread(&LinePrinter::run, this);
}

LinePrinter::~LinePrinter() {
    finish(0);
}

void LinePrinter::print(const std::string& line) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Example: with a bound of 1,048,576 and 1,048,000 bytes queued, a 600-byte line makes
        // 1,048,600 and is refused and counted; nothing queued is dropped to make room.
        if (stopping_ || broken_ || queuedBytes_ + line.size() > bound_) {
            ++skipped_;
            ++notPrinted_;
            return;
        }
        // The skip notice goes in ahead of the accepted line, and its own bytes are added without
        // checking the bound.
        if (skipped_ > 0) {
            std::string notice = "! " + std::to_string(skipped_) +
                                 (skipped_ == 1 ? " line was" : " lines were") +
                                 " not shown: the output did not take them in time (the capture "
                                 "keeps every frame)\n";
            skipped_ = 0;
            queuedBytes_ += notice.size();
            lines_.push_back(std::move(notice));
        }
        queuedBytes_ += line.size();
        lines_.push_back(line);
    }
    changed_.notify_one();
}

size_t LinePrinter::finish(int waitMs) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!stopping_) {
            stopping_ = true;
            deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        }
    }
    changed_.notify_one();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> hold(mutex_);
    return notPrinted_;
}

void LinePrinter::run() {
    for (;;) {
        std::string line;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            changed_.wait(hold, [this] { return stopping_ || !lines_.empty(); });
            // Once stopping, the thread leaves as soon as the queue is empty; lines still queued
            // go on being written until write gives up at the deadline.
            if (lines_.empty() || broken_)
                return;
            line = std::move(lines_.front());
            lines_.pop_front();
            queuedBytes_ -= line.size();
        }
        if (!write(line)) {
            std::lock_guard<std::mutex> hold(mutex_);
            // The line just taken was not written either, hence the added one.
            notPrinted_ += lines_.size() + 1;
            lines_.clear();
            queuedBytes_ = 0;
            if (stopping_)
                return;
        }
    }
}

// Waits for room in short steps, so that a stop finds it; false once the output is gone or the
// time to finish has passed.
bool LinePrinter::write(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        pollfd ready{fd_, POLLOUT, 0};
        if (poll(&ready, 1, 100) == 1) {
            ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
            if (written > 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR) {
                std::lock_guard<std::mutex> hold(mutex_);
                broken_ = true;
                return false;
            }
        }
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_ && std::chrono::steady_clock::now() >= deadline_)
            return false;
    }
    return true;
}
