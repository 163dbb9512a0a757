#include "sim/control_channels.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Writes all of text to standard output (or whatever stream the owner gave), waiting as long as
// the reader needs: that channel belongs to whoever started the program.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::strcpy(address->sun_path, path.c_str());
    return true;
}

// Makes `path` free for a new socket: a free path stays as it is, a socket that nobody listens at
// any more is removed; anything else is refused with the reason.
bool FreeSocketPath(const std::string& path, const sockaddr_un& address, std::string* error) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        *error = path + " exists and is not a socket: not replaced";
        return false;
    }
    // A listener that is alive takes the connection (or has its queue full); one that is gone
    // refuses it.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int reason = errno;
    close(probe);
    if (connected == 0 || reason == EAGAIN) {
        *error = path + " is served by a running program (perhaps another simulator): not replaced";
        return false;
    }
    if (reason != ECONNREFUSED) {
        *error = path + ": " + std::strerror(reason);
        return false;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

struct SocketClient {
    LineSplitter lines;
    std::string unread;  // replies the client has not taken yet
};

// Runs the client's whole lines, queueing their replies. false when the client is to be dropped
// (a line too long); *quit when a line asked the program to end.
bool RunClientLines(SocketClient& client, const ControlHandler& handler, bool* quit) {
    std::string line;
    while (!*quit) {
        LineSplitter::Next next = client.lines.next(&line);
        if (next == LineSplitter::Next::None)
            return true;
        if (next == LineSplitter::Next::TooLong) {
            client.unread += LineTooLongReply() + "\n";
            return false;
        }
        client.unread += handler(line, quit) + "\n";
    }
    return true;
}

// Hands the client what it has not taken yet, as far as it takes it now: a reply never waits for
// a client. false when the client is gone, or has left more than kMaxUnreadReplies unread.
bool Flush(int fd, SocketClient& client) {
    while (!client.unread.empty()) {
        // A client that went away must not raise SIGPIPE.
        ssize_t count =
            send(fd, client.unread.data(), client.unread.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            client.unread.erase(0, static_cast<size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return false;
        }
    }
    return client.unread.size() <= kMaxUnreadReplies;
}

}  // namespace

std::string LineTooLongReply() {
    return "error control line longer than " + std::to_string(kMaxControlLine) + " bytes";
}

LineSplitter::Next LineSplitter::next(std::string* line) {
    for (;;) {
        size_t end = pending_.find('\n');
        if (skipping_) {
            // The rest of a line that was too long goes as it comes, up to its end.
            if (end == std::string::npos) {
                pending_.clear();
                return Next::None;
            }
            pending_.erase(0, end + 1);
            skipping_ = false;
            continue;
        }
        size_t length = end == std::string::npos ? pending_.size() : end;
        if (length > 0 && end != std::string::npos && pending_[length - 1] == '\r')
            --length;
        if (length > kMaxControlLine) {
            skipping_ = true;
            return Next::TooLong;
        }
        if (end == std::string::npos)
            return Next::None;
        line->assign(pending_, 0, length);
        pending_.erase(0, end + 1);
        return Next::Line;
    }
}

StreamControl::StreamControl(int in, int out, ControlHandler handler, QuitHandler onQuit)
    : in_(in), out_(out), handler_(std::move(handler)), onQuit_(std::move(onQuit)) {
    thread_ = std::thread(&StreamControl::run, this);
}

StreamControl::~StreamControl() {
    stop_ = true;
    thread_.join();
}

void StreamControl::run() {
    LineSplitter lines;
    char buffer[1024];
    while (!stop_) {
        pollfd ready{in_, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1)
            continue;
        ssize_t count = read(in_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // The end of the input only ends the reading.
        if (count <= 0)
            return;
        lines.feed(buffer, static_cast<size_t>(count));
        std::string line;
        bool quit = false;
        for (LineSplitter::Next next;
             !quit && (next = lines.next(&line)) != LineSplitter::Next::None;)
            WriteAll(out_, (next == LineSplitter::Next::Line ? handler_(line, &quit)
                                                             : LineTooLongReply()) +
                               "\n");
        if (quit) {
            onQuit_();
            return;
        }
    }
}

SocketControl::SocketControl(const std::string& path, ControlHandler handler, QuitHandler onQuit)
    : path_(path), handler_(std::move(handler)), onQuit_(std::move(onQuit)) {
    sockaddr_un address;
    if (!SocketAddress(path, &address)) {
        error_ = "bad socket path " + path;
        return;
    }
    if (!FreeSocketPath(path, address, &error_))
        return;
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat made {};
    // bind never replaces: whoever made the path first in the meantime keeps it.
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        lstat(path.c_str(), &made) != 0 || listen(listener, 8) != 0) {
        error_ = path + ": " + std::strerror(errno);
        if (listener >= 0)
            close(listener);
        return;
    }
    listener_ = listener;
    inode_ = made.st_ino;
    device_ = made.st_dev;
    thread_ = std::thread(&SocketControl::run, this);
}

SocketControl::~SocketControl() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ < 0)
        return;
    close(listener_);
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == inode_ &&
        info.st_dev == device_)
        unlink(path_.c_str());
}

void SocketControl::run() {
    std::map<int, SocketClient> clients;
    Clock::time_point acceptAgain{};
    char buffer[1024];
    while (!stop_) {
        // While no descriptor is left for a new client, the listener stays readable: it is left
        // out of the wait for a while instead of being asked again at once.
        std::vector<pollfd> ready{{Clock::now() >= acceptAgain ? listener_ : -1, POLLIN, 0}};
        for (const auto& [fd, client] : clients)
            ready.push_back(
                {fd, static_cast<short>(POLLIN | (client.unread.empty() ? 0 : POLLOUT)), 0});
        if (poll(ready.data(), ready.size(), 50) <= 0)
            continue;
        if (ready[0].revents & POLLIN) {
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                clients[client];
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                       errno != ECONNABORTED) {
                acceptAgain = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
            }
        }
        bool quit = false;
        std::vector<int> dropped;
        for (size_t i = 1; i < ready.size() && !quit; ++i) {
            int fd = ready[i].fd;
            SocketClient& client = clients[fd];
            bool keep = true;
            if (ready[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t count = read(fd, buffer, sizeof buffer);
                if (count > 0) {
                    client.lines.feed(buffer, static_cast<size_t>(count));
                    keep = RunClientLines(client, handler_, &quit);
                } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                    keep = false;
                }
            }
            // A client dropped for a line too long still gets its refusal, as far as it reads.
            if (!Flush(fd, client) || !keep)
                dropped.push_back(fd);
        }
        for (int fd : dropped) {
            close(fd);
            clients.erase(fd);
        }
        if (quit) {
            onQuit_();
            break;
        }
    }
    for (const auto& client : clients)
        close(client.first);
}

}  // namespace sim
