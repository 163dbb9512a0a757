/*
 * Starts a unit's program with posix_spawn, standard input from /dev/null, standard output into
 * the result file and standard error into a pipe the parent polls. Lines from the pipe go to
 * onErrorLine as they complete; the loop checks the stop flag and time limit about every 100 ms
 * and ends when the child closes its standard error. A stopped or timed-out child is ended with
 * EndProcess; otherwise its status is collected and returned.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "cli/station/unit_process.h"

extern char** environ;

namespace {

// Ends the process and collects it; SIGTERM first, so that it closes its port, then SIGKILL.
void EndProcess(pid_t pid) {
    // Up to 100 checks 10 ms apart, about one second, before SIGKILL.
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void HandLines(std::string* pending, const std::function<void(const std::string&)>& onLine) {
    size_t end;
    while ((end = pending->find('\n')) != std::string::npos) {
        if (onLine)
            onLine(pending->substr(0, end));
        pending->erase(0, end + 1);
    }
}

}  // namespace

std::string OwnProgramPath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "quorvel-cli";
}

int RunUnitProcess(const UnitProcess& process, std::string* error) {
    int errPipe[2];
    // O_CLOEXEC keeps both ends out of other children started at the same time; the dup2 onto
    // descriptor 2 gives this child a copy without the flag.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        *error = std::string("no pipe for a unit's process: ") + std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, process.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    posix_spawn_file_actions_adddup2(&files, errPipe[1], 2);
    std::vector<std::string> arguments = process.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = process.environment;
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as the path itself: posix_spawn does not search PATH.
    int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    // The parent's write end must be closed, or read would never see end of file when the child
    // closes its standard error.
    close(errPipe[1]);
    if (spawned != 0) {
        close(errPipe[0]);
        *error = "cannot start " + process.arguments[0] + ": " + std::strerror(spawned);
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    std::string pending;
    int ended = 0;
    bool open = true;
    while (open) {
        if (process.stop && *process.stop) {
            ended = UNIT_PROCESS_STOPPED;
            break;
        }
        long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
        if (process.timeoutMs > 0 && elapsed > process.timeoutMs) {
            ended = UNIT_PROCESS_TIMED_OUT;
            break;
        }
        pollfd readable{errPipe[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[1024];
        ssize_t n = read(errPipe[0], buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<size_t>(n));
            HandLines(&pending, process.onErrorLine);
        } else if (n == 0 || errno != EINTR) {
            open = false;  // the process closed its standard error: it is ending
        }
    }
    close(errPipe[0]);
    if (ended != 0) {
        EndProcess(pid);
        return ended;
    }
    // A last line without its line end is still handed on.
    if (!pending.empty() && process.onErrorLine)
        process.onErrorLine(pending);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal reports 128 plus its number, so SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
