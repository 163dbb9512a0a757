#pragma once
// The two ways control lines reach the simulated module: a stream of lines (standard input, with
// replies to standard output) and a unix-domain stream socket that any number of clients may
// connect to. Each runs one thread of its own, ended and joined by the destructor.
//
// The socket survives its clients: a reply never blocks (a client that does not read its replies
// is dropped once they pile up), a line longer than kMaxControlLine is refused and its client
// dropped, and when no descriptor is left for a new client the socket waits a while before it
// accepts again instead of spinning.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace sim {

// Carries out one line and returns its reply; sets *quit when the line asks the program to end.
using ControlHandler = std::function<std::string(const std::string& line, bool* quit)>;
// Called after the reply to a quitting line has been written.
using QuitHandler = std::function<void()>;

// The longest control line taken, without its line end.
constexpr size_t kMaxControlLine = 4096;
// Replies a socket client has not read yet, at most; past it the client is dropped.
constexpr size_t kMaxUnreadReplies = 64 * 1024;
// How long the socket leaves new clients waiting after an accept failed (no descriptor left).
constexpr int kAcceptPauseMs = 200;

// The answer to a line that is too long.
std::string LineTooLongReply();

// Splits bytes into lines; a line end is "\n" or "\r\n". Holds at most one line's worth of bytes:
// a line longer than kMaxControlLine is dropped as it comes.
class LineSplitter {
  public:
    enum class Next { Line, None, TooLong };
    void feed(const char* bytes, size_t count) { pending_.append(bytes, count); }
    // The next whole line; None when no line is whole yet; TooLong, once per such line, for a
    // line that ran past kMaxControlLine bytes (the rest of it, up to its end, is dropped too).
    Next next(std::string* line);

  private:
    std::string pending_;
    bool skipping_ = false;
};

class StreamControl {
  public:
    // Reads lines from `in` until its end; writes each reply line to `out`.
    StreamControl(int in, int out, ControlHandler handler, QuitHandler onQuit);
    ~StreamControl();
    StreamControl(const StreamControl&) = delete;
    StreamControl& operator=(const StreamControl&) = delete;

  private:
    void run();
    int in_;
    int out_;
    ControlHandler handler_;
    QuitHandler onQuit_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SocketControl {
  public:
    // Listens at `path`. It takes a free path, or a socket that nobody listens at any more (what a
    // simulator that was killed leaves); it refuses anything else: a file, a link, a folder, or a
    // socket that a running program (another simulator) serves. At the end it removes the socket
    // file only while it is still the one made here.
    SocketControl(const std::string& path, ControlHandler handler, QuitHandler onQuit);
    ~SocketControl();
    SocketControl(const SocketControl&) = delete;
    SocketControl& operator=(const SocketControl&) = delete;

    bool ok() const { return listener_ >= 0; }
    const std::string& error() const { return error_; }

  private:
    void run();
    std::string path_;
    std::string error_;
    int listener_ = -1;
    ino_t inode_ = 0;
    dev_t device_ = 0;
    ControlHandler handler_;
    QuitHandler onQuit_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
