/*
 * Keeps a station's unit records in one SQLite file. open and openToRead check the file's
 * application id and schema version, and open also creates the tables and switches the file to
 * WAL. add writes a record, its steps and, when asked, an outbox entry in one immediate
 * transaction, linking the record to the latest earlier record of the same label. readAll, read,
 * queued and delivered read records back and drain the outbox. Each public method except path()
 * holds mutex_ for its whole run, and the private helpers expect the caller to hold it already.
 */
#include "cli/records/record_store.h"

#include <sqlite3.h>

namespace {

// Marks the file as the station's, so that another program's database is never taken for one.
constexpr int kApplicationId = 0x51525631;  // "QRV1"
// openWith refuses a file with a higher user_version; a file with a lower one is accepted as it
// is.
constexpr int kSchemaVersion = 1;

// open runs this inside one transaction, and IF NOT EXISTS lets it run again on every open of an
// existing file without changing anything. Step rows are keyed by record and position, and the
// outbox holds at most one entry per record.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS records("
    " id TEXT PRIMARY KEY, station TEXT NOT NULL, slot TEXT NOT NULL, label TEXT NOT NULL,"
    " label_source TEXT NOT NULL, operator TEXT NOT NULL, software TEXT NOT NULL,"
    " limits_version TEXT NOT NULL, limits_hash TEXT NOT NULL, started TEXT NOT NULL,"
    " ended TEXT NOT NULL,"
    " outcome TEXT NOT NULL CHECK (outcome IN ('PASS', 'FAIL', 'ERROR')),"
    " failed_step TEXT NOT NULL, message TEXT NOT NULL, supersedes TEXT);"
    "CREATE INDEX IF NOT EXISTS records_by_label ON records(label, started);"
    "CREATE TABLE IF NOT EXISTS steps("
    " record_id TEXT NOT NULL REFERENCES records(id), position INTEGER NOT NULL,"
    " name TEXT NOT NULL, measurement REAL, unit TEXT NOT NULL, low REAL, high REAL,"
    " outcome TEXT NOT NULL, detail TEXT NOT NULL, PRIMARY KEY (record_id, position));"
    "CREATE TABLE IF NOT EXISTS outbox("
    " record_id TEXT PRIMARY KEY REFERENCES records(id), queued INTEGER NOT NULL);";

// ReadRecordColumns reads the columns by index in this order, and add binds ?1 to ?15 in this
// order, so the three must change together.
const char* const kRecordColumns =
    "id, station, slot, label, label_source, operator, software, limits_version, limits_hash,"
    " started, ended, outcome, failed_step, message, supersedes";

// A prepared statement that finalises itself.
class Statement {
  public:
    // When preparation fails, ok() is false and s_ stays null; callers check ok() before they
    // step.
    Statement(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK;
    }
    // sqlite3_finalize on a null statement does nothing, so a failed prepare needs no special
    // case.
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return ok_; }
    void text(int i, const std::string& value) {
        // With SQLITE_TRANSIENT, SQLite copies the text, so the statement keeps no pointer into
        // value, which may be a temporary.
        sqlite3_bind_text(s_, i, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    // An empty optional is bound as SQL NULL, matching the nullable measurement, low and high
    // columns.
    void number(int i, const std::optional<double>& value) {
        if (value)
            sqlite3_bind_double(s_, i, *value);
        else
            sqlite3_bind_null(s_, i);
    }
    void integer(int i, long long value) { sqlite3_bind_int64(s_, i, value); }
    int step() { return sqlite3_step(s_); }
    // Bindings are cleared after the reset, so a parameter left unbound for the next row is NULL
    // rather than the previous row's value.
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    // A NULL column, such as an unset supersedes, comes back as an empty string.
    std::string column(int i) {
        const unsigned char* value = sqlite3_column_text(s_, i);
        return value ? reinterpret_cast<const char*>(value) : "";
    }
    std::optional<double> columnNumber(int i) {
        if (sqlite3_column_type(s_, i) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_double(s_, i);
    }
    long long columnInteger(int i) { return sqlite3_column_int64(s_, i); }

  private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

// Reads one row selected with kRecordColumns, by index. An outcome text that ParseUnitOutcome
// rejects is read as Error, so the read itself does not fail.
void ReadRecordColumns(Statement& row, UnitRecord* record) {
    record->id = row.column(0);
    record->station = row.column(1);
    record->slot = row.column(2);
    record->label = row.column(3);
    record->labelSource = row.column(4);
    record->operatorName = row.column(5);
    record->software = row.column(6);
    record->limitsVersion = row.column(7);
    record->limitsHash = row.column(8);
    record->started = row.column(9);
    record->ended = row.column(10);
    if (!ParseUnitOutcome(row.column(11), &record->outcome))
        record->outcome = UnitOutcome::Error;
    record->failedStep = row.column(12);
    record->message = row.column(13);
    record->supersedes = row.column(14);
}

}  // namespace

// Closing a null handle does nothing, so a store that was never opened is destroyed quietly. This
// also closes a handle that openWith opened and then refused.
RecordStore::~RecordStore() {
    sqlite3_close(db_);
}

// Names the file and gives SQLite's last error on the connection. Without a connection there is no
// error text, so it reports out of memory, which is the case in which sqlite3_open_v2 returns no
// handle.
std::string RecordStore::failure(const char* what) const {
    return path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
}

// Runs one or more statements that return no rows. The text from sqlite3_exec is used when there
// is one and is then freed; sqlite3_free accepts null.
bool RecordStore::execute(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = path_ + ": " + (message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
}

// Opens with SQLITE_OPEN_FULLMUTEX and reads application_id and user_version. If both are zero the
// file is taken as new. Otherwise the id must match and the schema must not be newer.
bool RecordStore::openWith(const std::string& path, int flags, std::string* error) {
    path_ = path;
    // sqlite3_open_v2 can return a handle even when it fails, so the error is read from that
    // handle before it is closed and cleared.
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        *error = failure("cannot be opened");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, RECORD_STORE_BUSY_MS);
    Statement identity(db_, "PRAGMA application_id");
    Statement version(db_, "PRAGMA user_version");
    if (!identity.ok() || identity.step() != SQLITE_ROW || !version.ok() ||
        version.step() != SQLITE_ROW) {
        *error = failure("is not a record file");
        return false;
    }
    long long application = identity.columnInteger(0);
    long long schema = version.columnInteger(0);
    if (application == 0 && schema == 0)
        return true;  // new and empty
    if (application != kApplicationId) {
        *error = path_ + ": is a database of another program, not a station's records";
        return false;
    }
    if (schema > kSchemaVersion) {
        *error = path_ + ": holds records of a newer quorvel-cli (schema " +
                 std::to_string(schema) + "); use that version";
        return false;
    }
    return true;
}

bool RecordStore::open(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
        return false;
    // WAL: readers never block the station's writes. synchronous=FULL: a record that was
    // committed is on the disk, so neither a kill nor a power cut loses it.
    std::string schema = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN;") +
                         kSchema + "PRAGMA application_id=" + std::to_string(kApplicationId) +
                         "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT;";
    if (!execute(schema.c_str(), error))
        return false;
    // journal_mode=WAL in the script does not fail when WAL cannot be used; SQLite keeps the old
    // mode instead. So the mode is read back, and anything other than wal refuses the file.
    Statement mode(db_, "PRAGMA journal_mode");
    if (!mode.ok() || mode.step() != SQLITE_ROW || mode.column(0) != "wal") {
        *error = path_ + ": the file cannot be kept in WAL mode (is it on a network share?)";
        return false;
    }
    return true;
}

// Unlike open, this refuses a file whose application_id is zero, such as a new empty one. Nothing
// is read from a file that open never set up.
bool RecordStore::openToRead(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openWith(path, SQLITE_OPEN_READONLY, error))
        return false;
    Statement identity(db_, "PRAGMA application_id");
    if (!identity.ok() || identity.step() != SQLITE_ROW ||
        identity.columnInteger(0) != kApplicationId) {
        *error = path_ + ": holds no station records";
        return false;
    }
    return true;
}

// BEGIN IMMEDIATE takes the write lock before the lookup of the latest record, so no other
// connection can add a record of the same label between the lookup and the insert. Any failure
// inside the lambda returns false, and the whole transaction is rolled back.
bool RecordStore::add(UnitRecord* record, bool queue, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!execute("BEGIN IMMEDIATE", error))
        return false;
    bool written = [&] {
        Statement latest(db_,
                         "SELECT id FROM records WHERE label = ?1 ORDER BY started DESC, "
                         "rowid DESC LIMIT 1");
        if (!latest.ok()) {
            *error = failure("cannot be read");
            return false;
        }
        latest.text(1, record->label);
        // The lookup runs before this record's insert, so it never finds the record itself. Among
        // the label's records, the latest start wins, and for equal starts the one inserted last
        // wins.
        record->supersedes = latest.step() == SQLITE_ROW ? latest.column(0) : "";

        // NULLIF stores an empty supersedes as NULL, so a unit's first test has no link in the
        // column.
        std::string insert = std::string("INSERT INTO records(") + kRecordColumns +
                             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                             "?14, NULLIF(?15, ''))";
        Statement row(db_, insert.c_str());
        if (!row.ok()) {
            *error = failure("cannot be written");
            return false;
        }
        const std::string texts[] = {
            record->id,         record->station,       record->slot,
            record->label,      record->labelSource,   record->operatorName,
            record->software,   record->limitsVersion, record->limitsHash,
            record->started,    record->ended,         UnitOutcomeName(record->outcome),
            record->failedStep, record->message,       record->supersedes};
        // 15 is the number of columns in kRecordColumns and of entries in texts. The bind index is
        // i + 1 because SQLite numbers parameters from 1.
        for (int i = 0; i < 15; ++i)
            row.text(i + 1, texts[i]);
        if (row.step() != SQLITE_DONE) {
            *error = failure("the record cannot be written");
            return false;
        }
        Statement step(db_,
                       "INSERT INTO steps(record_id, position, name, measurement, unit, low, "
                       "high, outcome, detail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        if (!step.ok()) {
            *error = failure("cannot be written");
            return false;
        }
        // One statement serves every step and is reset between rows. The position is the step's
        // index, so readSteps gets the steps back in this order.
        for (size_t i = 0; i < record->steps.size(); ++i) {
            const StepRecord& s = record->steps[i];
            step.reset();
            step.text(1, record->id);
            step.integer(2, static_cast<long long>(i));
            step.text(3, s.name);
            step.number(4, s.measurement);
            step.text(5, s.unit);
            step.number(6, s.low);
            step.number(7, s.high);
            step.text(8, s.outcome);
            step.text(9, s.detail);
            if (step.step() != SQLITE_DONE) {
                *error = failure("a step cannot be written");
                return false;
            }
        }
        // queued is one more than the highest number in the outbox, or 1 when it is empty, which
        // gives queued() its oldest-first order. The subquery runs inside this write transaction,
        // so no other add can take the same number.
        if (queue) {
            Statement outbox(db_,
                             "INSERT INTO outbox(record_id, queued) VALUES "
                             "(?1, (SELECT IFNULL(MAX(queued), 0) + 1 FROM outbox))");
            outbox.text(1, record->id);
            if (!outbox.ok() || outbox.step() != SQLITE_DONE) {
                *error = failure("the record cannot be queued for the server");
                return false;
            }
        }
        return true;
    }();
    if (!written) {
        std::string ignored;
        execute("ROLLBACK", &ignored);
        return false;
    }
    // A COMMIT that fails, for example when the busy wait runs out, leaves the transaction open.
    // It is rolled back to release the write lock and leave nothing of the record.
    if (!execute("COMMIT", error)) {
        std::string ignored;
        execute("ROLLBACK", &ignored);
        return false;
    }
    return true;
}

// readAll and read call this with mutex_ already held. It replaces record->steps with the stored
// rows in position order; a NULL measurement, low or high becomes an empty optional.
bool RecordStore::readSteps(UnitRecord* record, std::string* error) {
    Statement rows(db_,
                   "SELECT name, measurement, unit, low, high, outcome, detail FROM steps "
                   "WHERE record_id = ?1 ORDER BY position");
    if (!rows.ok()) {
        *error = failure("cannot be read");
        return false;
    }
    rows.text(1, record->id);
    record->steps.clear();
    int result;
    while ((result = rows.step()) == SQLITE_ROW) {
        record->steps.push_back({rows.column(0), rows.columnNumber(1), rows.column(2),
                                 rows.columnNumber(3), rows.columnNumber(4), rows.column(5),
                                 rows.column(6)});
    }
    if (result != SQLITE_DONE) {
        *error = failure("cannot be read");
        return false;
    }
    return true;
}

bool RecordStore::readAll(std::vector<UnitRecord>* records, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string select =
        std::string("SELECT ") + kRecordColumns + " FROM records ORDER BY started, rowid";
    // One read transaction, so that the records and their steps are of one moment.
    if (!execute("BEGIN", error))
        return false;
    Statement rows(db_, select.c_str());
    bool ok = rows.ok();
    int result = SQLITE_DONE;
    records->clear();
    // A failed step leaves result at its error code and ends the loop. Records read before it stay
    // in *records, but false is returned.
    while (ok && (result = rows.step()) == SQLITE_ROW) {
        UnitRecord record;
        ReadRecordColumns(rows, &record);
        records->push_back(record);
    }
    ok = ok && result == SQLITE_DONE;
    if (!ok)
        *error = failure("cannot be read");
    // Steps are read only if every record row was read, and the first failure stops the rest.
    for (size_t i = 0; ok && i < records->size(); ++i)
        ok = readSteps(&(*records)[i], error);
    std::string ignored;
    execute("COMMIT", &ignored);
    return ok;
}

bool RecordStore::read(const std::string& id, UnitRecord* record, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string select = std::string("SELECT ") + kRecordColumns + " FROM records WHERE id = ?1";
    Statement row(db_, select.c_str());
    if (!row.ok()) {
        *error = failure("cannot be read");
        return false;
    }
    row.text(1, id);
    int result = row.step();
    // When there is no row, false is returned and *error is left as it was; this is how a caller
    // tells a missing id from a failed read.
    if (result != SQLITE_ROW) {
        if (result != SQLITE_DONE)
            *error = failure("cannot be read");
        return false;
    }
    ReadRecordColumns(row, record);
    return readSteps(record, error);
}

// Entries stay in the outbox until delivered removes them, so calling this again before delivery
// returns the same ids.
bool RecordStore::queued(size_t limit, std::vector<std::string>* ids, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement rows(db_, "SELECT record_id FROM outbox ORDER BY queued LIMIT ?1");
    if (!rows.ok()) {
        *error = failure("cannot be read");
        return false;
    }
    rows.integer(1, static_cast<long long>(limit));
    ids->clear();
    int result;
    while ((result = rows.step()) == SQLITE_ROW)
        ids->push_back(rows.column(0));
    if (result != SQLITE_DONE) {
        *error = failure("cannot be read");
        return false;
    }
    return true;
}

// Deleting an id that is not in the outbox changes nothing and still returns true, so delivering a
// record twice does no harm.
bool RecordStore::delivered(const std::string& id, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement row(db_, "DELETE FROM outbox WHERE record_id = ?1");
    if (!row.ok()) {
        *error = failure("cannot be written");
        return false;
    }
    row.text(1, id);
    if (row.step() != SQLITE_DONE) {
        *error = failure("the outbox cannot be written");
        return false;
    }
    return true;
}
