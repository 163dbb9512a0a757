#pragma once
// Runs a shell command line for the tests whose other end is a program of another project
// (tshark): its output, its exit status, and an ordinary user to run it as.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/unprivileged.h"

extern char** environ;

struct ShellResult {
    int status;       // the exit status; -1 when it did not end in time (it is then killed)
    std::string out;  // standard output
};

// Starts sh -c command in a process group of its own, standard output and error into outFile.
inline pid_t StartShell(const std::string& command, const std::string& outFile) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned =
        posix_spawn(&pid, argv[0], &files, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return spawned == 0 ? pid : -1;
}

// The exit status of a command started by StartShell; -1 when it had not ended within the wait
// (its group is then killed).
inline int WaitForShell(pid_t pid, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Runs the command to its end, or kills it after the wait.
inline ShellResult RunShell(const std::string& command, int seconds) {
    char pattern[] = "/tmp/quorvel-shell-XXXXXX";
    int file = mkstemp(pattern);
    if (file < 0)
        return {-1, "no file for the output"};
    close(file);
    pid_t pid = StartShell(command, pattern);
    int status = pid > 0 ? WaitForShell(pid, seconds) : -1;
    std::string out;
    if (FILE* read = fopen(pattern, "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, read)) > 0)
            out.append(buffer, got);
        fclose(read);
    }
    unlink(pattern);
    return {status, out};
}

// The start of a command line that runs a program as the test user with these environment
// settings ("NAME=value ..."): through setpriv as root, as it is otherwise.
inline std::string AsTestUser(const std::string& settings) {
    unprivileged::Account account;
    if (geteuid() != 0 || !unprivileged::FindAccount(&account))
        return "env " + settings + " ";
    return "setpriv --reuid=" + std::to_string(account.uid) +
           " --regid=" + std::to_string(account.gid) + " --clear-groups env " + settings + " ";
}
