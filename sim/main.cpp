// quorvel-sim: the simulated fingerprint module as a program. It serves one endpoint, prints
// "device PATH" once it is ready, takes control commands on standard input (and on a unix
// socket with --control), and runs until SIGTERM, SIGINT or "quit". With --replay it answers
// from a capture instead, and ends at the first frame from the host that differs from it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "quorvel_version.h"
#include "sim/control_channels.h"
#include "sim/control_commands.h"
#include "sim/fingers/finger_sheet.h"
#include "sim/line/device_link.h"
#include "sim/module_server.h"
#include "sim/program_options.h"

namespace {

void Configure(sim::ModuleServer& server, const sim::ProgramOptions& options) {
    server.setPassword(options.password);
    if (options.script.empty()) {
        server.setFingerPolicy(options.finger);
    } else {
        server.setFingerScript(options.script);
    }
    server.setFingerCondition(options.condition);
    server.setChunkSize(options.chunk);
    server.setLibrarySize(options.library);
    server.setEmptyCode(options.emptyCode);
    server.forceScore(options.score);
    server.hideLowScores(options.hideLowScores);
    server.setSilent(options.silent);
}

}  // namespace

int main(int argc, char** argv) {
    sim::ProgramOptions options;
    std::string error;
    if (!sim::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), &options,
                                  &error)) {
        std::fprintf(stderr, "quorvel-sim: %s\n%s", error.c_str(), sim::kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(sim::kUsage, stdout);
        return 0;
    }

    if (options.version) {
        std::printf("quorvel-sim %s\n", QuorvelVersionText());
        return 0;
    }

    if (!options.sheet.empty()) {
        if (!sim::WriteFingerSheet(options.sheet, &error)) {
            std::fprintf(stderr, "quorvel-sim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    // Every thread leaves the ending signals to the main thread, which waits for them below.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // A reader that went away must not end the module in the middle of a reply.
    signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<sim::CaptureReplay> replay;
    if (!options.replay.empty()) {
        replay = std::make_shared<sim::CaptureReplay>();
        if (!replay->load(options.replay, &error)) {
            std::fprintf(stderr, "quorvel-sim: %s\n", error.c_str());
            return 1;
        }
    }

    sim::ServerOptions serving;
    serving.device = options.device;
    serving.baud = options.baud;
    serving.paceBaud = options.pace;
    serving.recordPath = options.record;
    serving.captureMs = options.captureMs;
    serving.matchHostRate = !options.anyRate;
    serving.capturePath = options.pcap;
    if (replay) {
        // The module runs at the rates of the capture unless told one rate, or every rate.
        serving.replay = replay;
        serving.replayFollowsRate = !options.baudGiven && !options.anyRate;
        if (serving.replayFollowsRate && replay->expectedRate() > 0)
            serving.baud = replay->expectedRate();
        serving.onReplayDivergence = [](const std::string& divergence) {
            std::fprintf(stderr, "quorvel-sim: %s\n", divergence.c_str());
            kill(getpid(), SIGTERM);
        };
    }
    auto running = std::make_unique<sim::ModuleServer>(serving);
    sim::ModuleServer& server = *running;
    if (!server.ok()) {
        std::fprintf(stderr, "quorvel-sim: %s\n", server.error().c_str());
        return 1;
    }
    Configure(server, options);

    sim::DeviceLink link;
    if (!options.link.empty() && !link.make(options.link, server.devicePath(), &error)) {
        std::fprintf(stderr, "quorvel-sim: %s\n", error.c_str());
        return 1;
    }

    sim::ControlHandler handler = [&server](const std::string& line, bool* quit) {
        return sim::RunControlCommand(server, line, quit);
    };
    sim::QuitHandler quit = [] { kill(getpid(), SIGTERM); };
    int status = 0;
    {
        std::unique_ptr<sim::SocketControl> socket;
        if (!options.control.empty()) {
            socket = std::make_unique<sim::SocketControl>(options.control, handler, quit);
            if (!socket->ok()) {
                std::fprintf(stderr, "quorvel-sim: %s\n", socket->error().c_str());
                status = 1;
            }
        }
        if (status == 0) {
            std::printf("device %s\n", server.devicePath().c_str());
            std::fflush(stdout);
            if (replay) {
                std::string rate =
                    serving.replayFollowsRate
                        ? "at the capture's rates, from " + std::to_string(serving.baud) + " baud"
                    : options.anyRate ? std::string("at any rate")
                                      : "at " + std::to_string(serving.baud) + " baud";
                std::fprintf(stderr, "quorvel-sim: replaying %s: %s; the host is heard %s\n",
                             options.replay.c_str(), replay->summary().c_str(), rate.c_str());
            }
            sim::StreamControl input(STDIN_FILENO, STDOUT_FILENO, handler, quit);
            int received = 0;
            sigwait(&ending, &received);
        }
    }
    link.remove();
    bool diverged = !server.replayDivergence().empty();
    // The module's threads end here, and the capture file gets its last records.
    server.stop();
    std::string captureStopped = server.captureStopped();
    running.reset();
    // A capture that stopped recording (said when it did) ends the program with 1.
    if (!captureStopped.empty() && status == 0) {
        std::fprintf(stderr,
                     "quorvel-sim: the capture %s is incomplete: it stopped recording (%s)\n",
                     options.pcap.c_str(), captureStopped.c_str());
        status = 1;
    }
    if (replay && status == 0) {
        // A regression test fails with a reason: a frame that differed, or frames never sent.
        if (diverged) {
            status = 3;
        } else if (!replay->complete()) {
            std::fprintf(stderr, "quorvel-sim: %s\n", replay->shortfall().c_str());
            status = 3;
        } else {
            std::fprintf(stderr,
                         "quorvel-sim: replay: the host sent all %zu frames of the capture\n",
                         replay->hostFrames());
        }
    }
    return status;
}
