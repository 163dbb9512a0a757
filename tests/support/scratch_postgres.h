#pragma once
// Debian's PostgreSQL server, started by a test in a scratch folder of its own (initdb, pg_ctl)
// as an ordinary user: the server refuses to run as root, so a root test runs its commands as
// the machine's test user (quorvel-test, made by the setup script) or else as nobody. It listens
// on 127.0.0.1 at a port of its own, trusts local connections, and is stopped and removed by the
// destructor.
#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/unprivileged.h"

class ScratchPostgres {
  public:
    // durable: the server syncs its writes as a production server does (the benchmark); tests
    // run it without, as nothing they check needs a power cut survived.
    explicit ScratchPostgres(bool durable = false) : durable_(durable) {
        bin_ = FindServerPrograms();
        if (bin_.empty()) {
            why_ = "Debian's PostgreSQL server is not installed (scripts/setup-machine)";
            return;
        }
        char pattern[] = "/tmp/quorvel-postgres-XXXXXX";
        if (!mkdtemp(pattern)) {
            why_ = "no scratch folder";
            return;
        }
        folder_ = pattern;
        port_ = FreePort();
        if (geteuid() == 0) {
            unprivileged::Account account;
            if (!unprivileged::FindAccount(&account)) {
                why_ = "no ordinary user to run the server as";
                return;
            }
            runAs_ = "runuser -u " + account.name + " -- ";
            (void)!chown(folder_.c_str(), account.uid, account.gid);
        }
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        if (!Shell(bin_ + "/initdb -D " + folder_ + "/data -U quorvel --auth=trust -E UTF8 " +
                   "--no-sync --no-instructions > " + folder_ + "/initdb.log 2>&1")) {
            why_ = "initdb failed: " + ReadText(folder_ + "/initdb.log");
            return;
        }
        ready_ = start();
        if (!ready_)
            why_ = "the server did not start: " + ReadText(folder_ + "/server.log");
    }

    ~ScratchPostgres() {
        if (!folder_.empty()) {
            stop();
            std::filesystem::remove_all(folder_);
        }
    }

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    std::string url(const std::string& database = "postgres") const {
        return "postgresql://quorvel@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }

    // pg_ctl start and stop, each waiting until the server is up or down.
    bool start() {
        return Shell(bin_ + "/pg_ctl -D " + folder_ + "/data -w -t 60 -l " + folder_ +
                     "/server.log -o \"" + (durable_ ? "" : "-F ") + "-p " + std::to_string(port_) +
                     " -k " + folder_ +
                     " -c listen_addresses=127.0.0.1\" start > /dev/null 2>&1");
    }
    bool stop() {
        return Shell(bin_ + "/pg_ctl -D " + folder_ +
                     "/data -w -t 60 -m fast stop > /dev/null 2>&1");
    }

    // One SQL command through psql; its output, or "" when it failed.
    std::string query(const std::string& sql, const std::string& database = "postgres") const {
        std::string out = folder_ + "/query.out";
        std::string command = "psql -X -A -t -q -h 127.0.0.1 -p " + std::to_string(port_) +
                              " -U quorvel -d " + database + " -c \"" + sql + "\" > " + out +
                              " 2>&1";
        if (std::system(command.c_str()) != 0)
            return "";
        std::string text = ReadText(out);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

  private:
    static std::string FindServerPrograms() {
        glob_t found{};
        std::string bin;
        if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc)
            bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
        globfree(&found);
        return bin;
    }
    static int FreePort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(s);
        return port;
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Shell(const std::string& command) const {
        return std::system((runAs_ + command).c_str()) == 0;
    }

    std::string bin_;
    std::string folder_;
    std::string runAs_;
    std::string why_;
    int port_ = 0;
    bool ready_ = false;
    bool durable_ = false;
};
