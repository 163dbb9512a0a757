// A test peer for the Windows link test: serves a pseudo-terminal, links the given COM device
// names of a wine prefix to it, runs the test program and exits with its status.
//
// It answers every verified command frame with two bytes of noise and an Ack whose Contents are
// 00 followed by the raw bytes of the frame it received, so the test sees exactly what went out.
// Commands with code 13 get no answer (a silent module). Code 5A, which no module knows, asks for
// the line settings as the device's side sees them: the Ack's Contents are 00, the data bits, the
// stop bits, 1 with parity or 0, the rate (4 bytes, high first), VMIN, VTIME, and then the names
// of the processing and flow-control flags that are on, as stty names them, in ASCII.
//
//   echo_peer LINK[,LINK...] PROGRAM ARGS...
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_codec.h"
#include "sim/line/pseudo_terminal.h"
#include "tests/support/left_line_settings.h"

enum : uint8_t { LINE_SETTINGS = 0x5A };

static uint32_t RateOf(speed_t speed) {
    static const struct {
        speed_t code;
        uint32_t rate;
    } rates[] = {{B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                 {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    for (const auto& entry : rates) {
        if (entry.code == speed)
            return entry.rate;
    }
    return 0;
}

// The terminal settings of the line, read on the master: a pseudo-terminal's master reports those
// of its slave, the device that the program under test opened.
static std::vector<uint8_t> LineSettings(int master) {
    termios settings{};
    if (tcgetattr(master, &settings) != 0)
        return {0xFF};
    tcflag_t size = settings.c_cflag & CSIZE;
    uint8_t dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    uint32_t rate = RateOf(cfgetospeed(&settings));
    std::string flags = left_line_settings::FlagsOn(settings);
    std::vector<uint8_t> reply = {0x00,
                                  dataBits,
                                  static_cast<uint8_t>(settings.c_cflag & CSTOPB ? 2 : 1),
                                  static_cast<uint8_t>(settings.c_cflag & PARENB ? 1 : 0),
                                  static_cast<uint8_t>(rate >> 24),
                                  static_cast<uint8_t>(rate >> 16),
                                  static_cast<uint8_t>(rate >> 8),
                                  static_cast<uint8_t>(rate),
                                  settings.c_cc[VMIN],
                                  settings.c_cc[VTIME]};
    reply.insert(reply.end(), flags.begin(), flags.end());
    return reply;
}

static void Serve(sim::PseudoTerminal& line, const std::atomic<bool>& stop) {
    std::vector<uint8_t> pending;
    while (!stop) {
        std::vector<uint8_t> more = line.read(50);
        pending.insert(pending.end(), more.begin(), more.end());
        for (;;) {
            size_t at = 0;
            while (at + 1 < pending.size() && !(pending[at] == 0xEF && pending[at + 1] == 0x01))
                ++at;
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
            if (pending.size() < 9)
                break;
            size_t total = (pending[7] * 256u + pending[8]) + 9;
            if (total > MAX_FRAME_LENGTH) {
                pending.erase(pending.begin());
                continue;
            }
            if (pending.size() < total)
                break;
            std::vector<uint8_t> frame(pending.begin(), pending.begin() + static_cast<long>(total));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(total));
            unsigned char body[MAX_FRAME_LENGTH];
            int bodyLength = 0;
            if (!ParseFrame(frame.data(), static_cast<int>(frame.size()), body, &bodyLength))
                continue;
            if (body[0] != PacketId::Command || body[3] == 0x13)
                continue;
            std::vector<uint8_t> contents = {0x00};
            if (body[3] == LINE_SETTINGS)
                contents = LineSettings(line.masterFd());
            else
                contents.insert(contents.end(), frame.begin(), frame.end());
            std::vector<uint8_t> reply = {PacketId::Ack, 0,
                                          static_cast<uint8_t>(contents.size() + 2)};
            reply.insert(reply.end(), contents.begin(), contents.end());
            unsigned char out[MAX_FRAME_LENGTH];
            int outLength = 0;
            if (!BuildFrame(reply.data(), static_cast<int>(reply.size()) + 2, out, &outLength))
                continue;
            line.write(std::vector<uint8_t>{0x00, 0x12});
            line.write(out, static_cast<size_t>(outLength));
        }
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: echo_peer LINK[,LINK...] PROGRAM ARGS...\n");
        return 2;
    }
    sim::PseudoTerminal line;
    if (!line.ok())
        return 2;
    std::vector<std::string> links;
    std::stringstream list(argv[1]);
    for (std::string link; std::getline(list, link, ',');) {
        unlink(link.c_str());
        if (symlink(line.slavePath().c_str(), link.c_str()) != 0) {
            std::perror(link.c_str());
            return 2;
        }
        links.push_back(link);
    }
    std::atomic<bool> stop{false};
    std::thread server(Serve, std::ref(line), std::cref(stop));
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    stop = true;
    server.join();
    for (const std::string& link : links)
        unlink(link.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
