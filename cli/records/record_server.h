#pragma once
// A PostgreSQL server that a line of stations writes its records to (libpq, Linux only; a
// Windows station keeps its records in SQLite alone). Each record is written with its steps in
// one transaction, keyed by its id: a record the server has already is left as it is, so a
// record sent twice (the outbox after a lost answer, an import run again) is there once.
#include <memory>
#include <string>
#include <vector>

#include "cli/records/unit_record.h"

// True for a URL of a PostgreSQL server (postgresql://... or postgres://...) on a system where
// the console can reach one; false with a message otherwise.
bool RecordServerUrlAccepted(const std::string& url, std::string* error);

// The URL without its password, for messages and the table.
std::string RecordServerShownUrl(const std::string& url);

class RecordServer {
  public:
    explicit RecordServer(const std::string& url);
    ~RecordServer();
    RecordServer(const RecordServer&) = delete;
    RecordServer& operator=(const RecordServer&) = delete;

    // Connects unless connected, and makes the tables when the server lacks them. false with a
    // message; the next call tries again.
    bool connect(std::string* error);
    // Writes the record unless the server holds its id already; *added says which. false with a
    // message when the server could not be reached or refused; the connection is then dropped,
    // and nothing of the record was kept unless an earlier write had kept it whole.
    bool write(const UnitRecord& record, bool* added, std::string* error);
    // Every record with its steps, in the order they started.
    bool readAll(std::vector<UnitRecord>* records, std::string* error);

  private:
    struct Connection;
    std::string url_;
    std::unique_ptr<Connection> connection_;
};
