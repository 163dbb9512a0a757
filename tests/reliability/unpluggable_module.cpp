/*
 * Plays a module on a pseudo-terminal, answering commands through a model on its own thread until
 * the armed command arrives; then it sends only part of that answer and hangs up the line.
 * UnplugAt arms the cut before the command is sent. Serve hunts frames and sends each framed
 * answer, whole or cut, and WaitUnplugged lets the test wait for the hang-up, after which the
 * thread has ended. stop_ is checked in every loop, so the destructor can join the thread.
 */
#include "tests/reliability/unpluggable_module.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link/frame_codec.h"
#include "sim/frames/frame_bytes.h"
#include "sim/frames/frame_hunter.h"

UnpluggableModule::UnpluggableModule() {
    if (!line_.ok())
        return;
    // The writer must never block on a full line, or it could not stop.
    int master = line_.masterFd();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // A read-only end on the host's side, used only to count the bytes the host has not yet read.
    hostEnd_ = open(line_.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    model_.sensor().place(1);
    thread_ = std::thread([this] { Serve(); });
}

UnpluggableModule::~UnpluggableModule() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (hostEnd_ >= 0)
        close(hostEnd_);
}

void UnpluggableModule::UnplugAt(uint8_t commandCode, size_t bytesOfAnswer) {
    // The byte count is set before the code that arms the cut.
    unplugBytes_ = bytesOfAnswer;
    unplugCode_ = commandCode;
}

bool UnpluggableModule::WaitUnplugged(int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!unplugged_) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool UnpluggableModule::Send(const sim::Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (stop_)
            return false;
        pollfd ready{line_.masterFd(), POLLOUT, 0};
        // The poll waits at most 20 ms, so stop_ is checked again even while the line stays full.
        if (poll(&ready, 1, 20) != 1)
            continue;
        ssize_t written = write(line_.masterFd(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (written > 0)
            done += static_cast<size_t>(written);
    }
    return true;
}

void UnpluggableModule::WaitUntilHostHasRead() {
    int emptyChecks = 0;
    // Three empty counts in a row, 5 ms apart, are taken as the host having read the answer; after
    // 200 rounds the hang-up goes ahead anyway.
    for (int round = 0; round < 200 && emptyChecks < 3 && !stop_; ++round) {
        int waiting = 0;
        if (hostEnd_ < 0 || ioctl(hostEnd_, FIONREAD, &waiting) != 0)
            return;
        emptyChecks = waiting == 0 ? emptyChecks + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void UnpluggableModule::Serve() {
    sim::FrameHunter hunter;
    sim::Bytes frame;
    while (!stop_) {
        sim::Bytes arrived = line_.read(20);
        hunter.feed(arrived.data(), arrived.size());
        while (hunter.next(&frame)) {
            // The body lies between the six bytes of start code and address and the two bytes of
            // checksum.
            sim::Bytes body(frame.begin() + 6, frame.end() - 2);
            sim::Bytes answer;
            for (const sim::Bytes& reply : model_.handle(body)) {
                sim::Bytes bytes = sim::FrameOfBody(reply);
                answer.insert(answer.end(), bytes.begin(), bytes.end());
            }
            sim::Bytes contents = sim::ContentsOf(body);
            bool unplugHere = sim::PacketIdOf(body) == PacketId::Command && !contents.empty() &&
                              contents[0] == unplugCode_;
            if (!unplugHere) {
                Send(answer);
                continue;
            }
            // With bytesOfAnswer 5 and a 12-byte Ack, only its first five bytes go out; a count
            // beyond the answer's size sends it whole.
            answer.resize(std::min(answer.size(), unplugBytes_.load()));
            Send(answer);
            WaitUntilHostHasRead();
            line_.hangUp();
            // Serve returns here, so nothing is answered after the hang-up.
            unplugged_ = true;
            return;
        }
    }
}
