#pragma once
// Runs a piece of a test as an ordinary user. As root, it forks and the child drops to the
// machine's test user (quorvel-test, made by the setup script) or else to `nobody` before running
// the piece; root passes checks (the exclusive mark on a terminal) that stop everybody else. As
// any other user the piece runs in the process itself.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace unprivileged {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The account a root test drops to; false when the machine has neither.
inline bool FindAccount(Account* account) {
    for (const char* name : {"quorvel-test", "nobody"}) {
        if (const passwd* entry = getpwnam(name)) {
            *account = {entry->pw_uid, entry->pw_gid, name};
            return true;
        }
    }
    return false;
}

// Hands a file (a test's pseudo-terminal) to the account a root test drops to, so that it may
// open it as the owner of a terminal would. Nothing as another user.
inline void GiveToTestUser(const std::string& path) {
    Account account;
    if (geteuid() == 0 && FindAccount(&account))
        (void)!chown(path.c_str(), account.uid, account.gid);
}

// The piece's result (0 for success, by the piece's own convention), or -1 with *why set when it
// could not be run as an ordinary user. As root the piece runs in a forked child: keep it to calls
// that start no thread and wait for none.
template <typename Piece>
int Run(Piece piece, std::string* why) {
    if (geteuid() != 0)
        return piece();
    Account account;
    if (!FindAccount(&account)) {
        *why = "neither quorvel-test nor nobody exists to drop root to";
        return -1;
    }
    pid_t child = fork();
    if (child < 0) {
        *why = "fork failed";
        return -1;
    }
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)
            _exit(100);
        _exit(piece());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        *why = "the child as " + account.name + " did not exit normally";
        return -1;
    }
    if (WEXITSTATUS(status) == 100) {
        *why = "could not drop root to " + account.name;
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace unprivileged
