#pragma once
// A station's records in its SQLite file: one file per station, in WAL mode, written by one
// connection whose writes are serialised here, with a busy time-out so that a reader (records,
// import) never makes a write fail. The file is never kept on a network share: SQLite's locks
// and WAL's shared memory only work on a local disk.
//
// Each record is written in one transaction with its steps, its retest link and, for a station
// that also writes to a server, its place in the outbox; a record is there whole or not at all,
// and once written it survives the station being killed.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/records/unit_record.h"

struct sqlite3;

// How long a write waits for a reader's lock before it fails.
enum { RECORD_STORE_BUSY_MS = 5000 };

class RecordStore {
  public:
    RecordStore() = default;
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Opens the file, creating it with its tables when new. false with a message that names the
    // file; a file of another program, or of a newer schema, is refused.
    bool open(const std::string& path, std::string* error);
    // Opens an existing file to read it (import, records): nothing is created or changed.
    bool openToRead(const std::string& path, std::string* error);
    const std::string& path() const { return path_; }

    // Writes a record with its steps. When the unit's label has a record already, the new one
    // supersedes the latest of them (record.supersedes is set). queue: also put it in the
    // outbox, for the server. false with a message; then nothing was written.
    bool add(UnitRecord* record, bool queue, std::string* error);

    // Every record with its steps, in the order they started.
    bool readAll(std::vector<UnitRecord>* records, std::string* error);
    // One record by id; false when there is none, or with a message when the read failed.
    bool read(const std::string& id, UnitRecord* record, std::string* error);

    // The outbox: the ids of records not yet on the server, oldest first, at most limit of them.
    bool queued(size_t limit, std::vector<std::string>* ids, std::string* error);
    // Takes a record out of the outbox once the server has it.
    bool delivered(const std::string& id, std::string* error);

  private:
    bool openWith(const std::string& path, int flags, std::string* error);
    bool execute(const char* sql, std::string* error);
    bool readSteps(UnitRecord* record, std::string* error);
    std::string failure(const char* what) const;

    sqlite3* db_ = nullptr;
    std::string path_;
    std::mutex mutex_;  // one writer: every call holds it
};
