#pragma once
// Starts the quorvel-cli program itself as a process of its own, for the tests in which the
// process is the point: a signal, a kill.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Starts QUORVEL_CLI_PROGRAM ARGS..., its standard output and error going to the files out and err
// (created 0600, or emptied). Its pid, or -1.
inline pid_t StartCliProgramWith(const std::vector<std::string>& args,
                                 const std::string& out = "/dev/null",
                                 const std::string& err = "/dev/null") {
    std::vector<std::string> all = {QUORVEL_CLI_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return spawned == 0 ? pid : -1;
}

// The same with --port device before ARGS.
inline pid_t StartCliProgram(const std::string& device, const std::vector<std::string>& args,
                             const std::string& out = "/dev/null",
                             const std::string& err = "/dev/null") {
    std::vector<std::string> all = {"--port", device};
    all.insert(all.end(), args.begin(), args.end());
    return StartCliProgramWith(all, out, err);
}

// The exit status, 128 + the signal when a signal ended it, or -1 when the process had not ended
// within the wait (it is then killed).
inline int WaitForCliProgram(pid_t pid, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}
