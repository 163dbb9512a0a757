// The simulator's control channels against clients that misbehave: a path that is not its own, a
// second simulator on the same path, a client that never reads its replies, a line without end, and
// no descriptor left for a new client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/control_channels.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Answers "ok LINE"; "big" answers 1 KiB, so that unread replies pile up fast.
std::string Echo(const std::string& line, bool*) {
    return line == "big" ? "ok " + std::string(1024, 'x') : "ok " + line;
}

void Nothing() {}

sim::SocketControl* MakeControl(const std::string& path) {
    return new sim::SocketControl(path, Echo, Nothing);
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    return address;
}

// A client of the socket at path; -1 when it cannot connect.
int Connect(const std::string& path) {
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address(path);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        return -1;
    }
    return client;
}

bool Send(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One reply line, waiting up to timeoutMs in all; "" on time-out or at the end of the stream.
std::string ReadLine(int fd, int timeoutMs = 3000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd ready{fd, POLLIN, 0};
        char c = 0;
        if (left <= 0 || poll(&ready, 1, left) != 1 || read(fd, &c, 1) != 1)
            return "";
        if (c == '\n')
            return line;
        line += c;
    }
}

// Reads until the server closes the connection; how many bytes came, or -1 when it stays open.
long ReadToEnd(int fd, int timeoutMs = 3000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    long total = 0;
    char buffer[65536];
    while (Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1)
            continue;
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return total;
        total += count;
    }
    return -1;
}

class ControlChannels : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
        path = folder + "/control";
    }

    ScratchFolder scratch{"control"};
    std::string folder;
    std::string path;
};

TEST_F(ControlChannels, TheSocketTakesAFreePathOrADeadSocketAndRefusesAnythingElse) {
    // Not a socket: a user's file, and a link to it.
    std::ofstream(path) << "keep me";
    std::unique_ptr<sim::SocketControl> onFile(MakeControl(path));
    EXPECT_FALSE(onFile->ok());
    EXPECT_NE(onFile->error().find("is not a socket"), std::string::npos) << onFile->error();
    onFile.reset();
    fs::create_symlink(path, folder + "/link");
    std::unique_ptr<sim::SocketControl> onLink(MakeControl(folder + "/link"));
    EXPECT_FALSE(onLink->ok());
    onLink.reset();
    std::string kept;
    std::getline(std::ifstream(path), kept);
    EXPECT_EQ(kept, "keep me");
    fs::remove(path);

    // What a killed simulator leaves: a socket nobody listens at. It is taken over.
    int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = Address(path);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(dead);
    std::unique_ptr<sim::SocketControl> first(MakeControl(path));
    ASSERT_TRUE(first->ok()) << first->error();

    // A second simulator on the same path is refused, and the first one keeps serving.
    std::unique_ptr<sim::SocketControl> second(MakeControl(path));
    EXPECT_FALSE(second->ok());
    EXPECT_NE(second->error().find("served by a running program"), std::string::npos)
        << second->error();
    second.reset();
    int client = Connect(path);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(Send(client, "ping\n"));
    EXPECT_EQ(ReadLine(client), "ok ping");
    close(client);

    // A file that took the socket's place meanwhile outlives the simulator.
    fs::remove(path);
    std::ofstream(path) << "someone else's";
    first.reset();
    EXPECT_TRUE(fs::is_regular_file(path));
    fs::remove(path);
    std::unique_ptr<sim::SocketControl> last(MakeControl(path));
    ASSERT_TRUE(last->ok()) << last->error();
    last.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the socket outlived its simulator";
}

TEST_F(ControlChannels, AClientThatDoesNotReadIsDroppedWhileTheOthersAreServed) {
    std::unique_ptr<sim::SocketControl> control(MakeControl(path));
    ASSERT_TRUE(control->ok()) << control->error();
    int deaf = Connect(path);
    int other = Connect(path);
    ASSERT_GE(deaf, 0);
    ASSERT_GE(other, 0);
    // Two thousand replies of 1 KiB, none of them read: far more than the socket and the
    // simulator hold for a client.
    std::string requests;
    for (int i = 0; i < 2000; ++i)
        requests += "big\n";
    ASSERT_TRUE(Send(deaf, requests));
    for (int i = 0; i < 5; ++i) {
        auto asked = Clock::now();
        ASSERT_TRUE(Send(other, "ping " + std::to_string(i) + "\n"));
        EXPECT_EQ(ReadLine(other), "ok ping " + std::to_string(i));
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
    }
    long got = ReadToEnd(deaf);
    EXPECT_GE(got, 0) << "the client that did not read was not dropped";
    EXPECT_LT(got, 2000L * 1028) << "every reply reached the client that did not read";
    close(deaf);
    close(other);
}

TEST_F(ControlChannels, ALineLongerThanTheBoundIsRefused) {
    std::unique_ptr<sim::SocketControl> control(MakeControl(path));
    ASSERT_TRUE(control->ok()) << control->error();
    int endless = Connect(path);
    int other = Connect(path);
    ASSERT_GE(endless, 0);
    ASSERT_GE(other, 0);
    // A line of exactly the bound is a line; one byte more, sent without its end, is refused
    // and its client dropped.
    ASSERT_TRUE(Send(other, std::string(sim::kMaxControlLine, 'a') + "\n"));
    EXPECT_EQ(ReadLine(other).size(), 3 + sim::kMaxControlLine);
    ASSERT_TRUE(Send(endless, std::string(sim::kMaxControlLine + 1, 'b')));
    EXPECT_EQ(ReadLine(endless), sim::LineTooLongReply());
    EXPECT_EQ(ReadToEnd(endless), 0) << "the client of the long line was not dropped";
    ASSERT_TRUE(Send(other, "ping\n"));
    EXPECT_EQ(ReadLine(other), "ok ping");
    close(endless);
    close(other);

    // On standard input the long line is refused, and the lines after it are taken.
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    {
        sim::StreamControl stream(in[0], out[1], Echo, Nothing);
        std::string text = std::string(3 * sim::kMaxControlLine, 'c') + "\nping\n";
        ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(ReadLine(out[0]), sim::LineTooLongReply());
        EXPECT_EQ(ReadLine(out[0]), "ok ping");
    }
    for (int fd : {in[0], in[1], out[0], out[1]})
        close(fd);
}

// CPU time of a process so far, in milliseconds.
long CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

// With no descriptor left, a waiting client keeps the listener readable and every accept fails:
// the socket pauses instead of spinning, and takes the client once a descriptor is free again.
TEST_F(ControlChannels, NoDescriptorLeftMakesTheSocketPauseNotSpin) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sim::SocketControl control(path, Echo, Nothing);
        // Room for two clients, no more: every free descriptor below the highest one is taken.
        int highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < highest;)
            fd = open("/dev/null", O_RDONLY);
        rlimit limit{static_cast<rlim_t>(highest + 3), static_cast<rlim_t>(highest + 3)};
        char started = control.ok() && setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 1 : 0;
        (void)!write(ready[1], &started, 1);
        pause();
        _exit(0);
    }
    char started = 0;
    ASSERT_EQ(read(ready[0], &started, 1), 1);
    ASSERT_EQ(started, 1);
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(Connect(path));
    for (int client : clients)
        ASSERT_GE(client, 0);
    ASSERT_TRUE(Send(clients[0], "ping\n"));
    EXPECT_EQ(ReadLine(clients[0]), "ok ping");
    // The third and fourth wait in the listener's queue.
    long before = CpuMs(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    long spent = CpuMs(child) - before;
    EXPECT_LT(spent, 200) << "the socket spun on its failing accept for " << spent << " ms of 1 s";
    // Two clients leave: the waiting ones are taken.
    close(clients[0]);
    close(clients[1]);
    ASSERT_TRUE(Send(clients[2], "pong\n"));
    EXPECT_EQ(ReadLine(clients[2], 5000), "ok pong");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (size_t i = 2; i < clients.size(); ++i)
        close(clients[i]);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
