#pragma once
// Starts the quorvel-cli program itself as a process of its own, for the tests in which the
// process is the point: a signal, a kill.
#include <fcntl.h>
#include <spawn.h>

#include <string>
#include <vector>

extern char** environ;

// Starts QUORVEL_CLI_PROGRAM --port device ARGS..., its standard output and error going to the
// files out and err (created 0600, or emptied). Its pid, or -1.
inline pid_t StartCliProgram(const std::string& device, const std::vector<std::string>& args,
                             const std::string& out = "/dev/null",
                             const std::string& err = "/dev/null") {
    std::vector<std::string> all = {QUORVEL_CLI_PROGRAM, "--port", device};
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
