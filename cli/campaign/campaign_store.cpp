/*
 * Keeps a campaign's settings, fingers, attempts and comparisons in one SQLite database through a
 * small prepared-statement wrapper. open must succeed before any other call: it sets durable
 * journaling and creates the four tables only where they are missing, so reopening a store keeps
 * its rows. Every write uses INSERT OR REPLACE on the table's key, so writing a finger, attempt or
 * comparison again after a resume overwrites it instead of adding a second row. Reads return whole
 * tables ordered by key, and failures leave their text in error_ for error().
 */
#include "cli/campaign/campaign_store.h"

#include <sqlite3.h>

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS setting (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS finger (finger INTEGER PRIMARY KEY, slot INTEGER NOT NULL,"
    " person INTEGER NOT NULL, enrolled INTEGER NOT NULL, template BLOB);"
    "CREATE TABLE IF NOT EXISTS attempt (attempt INTEGER PRIMARY KEY, finger INTEGER NOT NULL,"
    " condition TEXT NOT NULL, acquired INTEGER NOT NULL, score INTEGER NOT NULL, features BLOB);"
    "CREATE TABLE IF NOT EXISTS comparison (attempt INTEGER NOT NULL,"
    " template_finger INTEGER NOT NULL, score INTEGER NOT NULL,"
    " PRIMARY KEY (attempt, template_finger));";

// One prepared statement, finalised when it goes out of scope.
class Statement {
  public:
    // A failed prepare leaves stmt_ null; ok() then reports it, and each caller checks ok() before
    // trusting step().
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    void bind(int at, long long value) { sqlite3_bind_int64(stmt_, at, value); }
    void bind(int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before step().
        sqlite3_bind_text(stmt_, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int at, const std::vector<unsigned char>& bytes) {
        // An empty byte vector is stored as NULL rather than a zero-length blob; blob() turns NULL
        // back into an empty vector, so an unenrolled template or unacquired features round-trip
        // as empty.
        if (bytes.empty()) {
            sqlite3_bind_null(stmt_, at);
        } else {
            sqlite3_bind_blob(stmt_, at, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
        }
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        // Resets the statement and drops its bindings so a loop can bind the next row into the
        // same prepared statement.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        const unsigned char* t = sqlite3_column_text(stmt_, column);
        // A NULL column gives an empty string rather than a null pointer.
        return t ? reinterpret_cast<const char*>(t) : "";
    }
    std::vector<unsigned char> blob(int column) const {
        const unsigned char* b =
            static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
        // Copies the bytes out because the column pointer stays valid only until the next step or
        // reset.
        return b ? std::vector<unsigned char>(b, b + sqlite3_column_bytes(stmt_, column))
                 : std::vector<unsigned char>{};
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

CampaignStore::~CampaignStore() {
    if (db_)
        sqlite3_close(db_);
}

bool CampaignStore::run(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // Prefers the message sqlite3_exec filled in and falls back to the connection's last error;
    // the exec message must be freed with sqlite3_free.
    error_ = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

bool CampaignStore::open(const std::string& path, bool create, std::string* error) {
    // NOFOLLOW refuses a path that is a symbolic link; without `create` a missing file is an error
    // rather than a new empty store.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        *error = path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot be opened");
        // SQLite can hand back a connection even when opening fails, so it is closed and db_
        // cleared to keep isOpen() false.
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // A change is on the disk when its transaction ends: a crash or a pulled plug loses at most
    // the step that was under way.
    if (!run("PRAGMA synchronous = FULL; PRAGMA journal_mode = DELETE;") || !run(kSchema)) {
        *error = path + ": " + error_;
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

std::string CampaignStore::setting(const std::string& name, const std::string& absent) const {
    Statement s(db_, "SELECT value FROM setting WHERE name = ?");
    s.bind(1, name);
    // Returns `absent` both when the name has no row and when the query cannot be prepared.
    return s.ok() && s.step() == SQLITE_ROW ? s.text(0) : absent;
}

bool CampaignStore::putSetting(const std::string& name, const std::string& value) {
    Statement s(db_, "INSERT OR REPLACE INTO setting (name, value) VALUES (?, ?)");
    s.bind(1, name);
    s.bind(2, value);
    if (s.ok() && s.step() == SQLITE_DONE)
        return true;
    error_ = sqlite3_errmsg(db_);
    return false;
}

std::map<std::string, std::string> CampaignStore::settings() const {
    std::map<std::string, std::string> all;
    Statement s(db_, "SELECT name, value FROM setting");
    // A failed prepare yields an empty map rather than an error.
    while (s.ok() && s.step() == SQLITE_ROW)
        all[s.text(0)] = s.text(1);
    return all;
}

bool CampaignStore::putFinger(const StoredFinger& f) {
    Statement s(db_,
                "INSERT OR REPLACE INTO finger (finger, slot, person, enrolled, template) "
                "VALUES (?, ?, ?, ?, ?)");
    s.bind(1, f.finger);
    s.bind(2, f.slot);
    s.bind(3, f.person);
    s.bind(4, f.enrolled ? 1 : 0);
    // An empty templateBytes is written as NULL.
    s.bind(5, f.templateBytes);
    if (s.ok() && s.step() == SQLITE_DONE)
        return true;
    error_ = sqlite3_errmsg(db_);
    return false;
}

std::vector<StoredFinger> CampaignStore::fingers() const {
    std::vector<StoredFinger> all;
    Statement s(db_, "SELECT finger, slot, person, enrolled, template FROM finger ORDER BY finger");
    while (s.ok() && s.step() == SQLITE_ROW) {
        // Column order matches StoredFinger's fields: finger, slot, person, enrolled, template.
        all.push_back({static_cast<int>(s.integer(0)), static_cast<int>(s.integer(1)),
                       static_cast<int>(s.integer(2)), s.integer(3) != 0, s.blob(4)});
    }
    return all;
}

bool CampaignStore::putAttempt(const StoredAttempt& a) {
    Statement s(db_,
                "INSERT OR REPLACE INTO attempt (attempt, finger, condition, acquired, score, "
                "features) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, a.attempt);
    s.bind(2, a.finger);
    s.bind(3, a.condition);
    s.bind(4, a.acquired ? 1 : 0);
    s.bind(5, a.score);
    s.bind(6, a.features);
    if (s.ok() && s.step() == SQLITE_DONE)
        return true;
    error_ = sqlite3_errmsg(db_);
    return false;
}

std::vector<StoredAttempt> CampaignStore::attempts() const {
    std::vector<StoredAttempt> all;
    Statement s(db_,
                "SELECT attempt, finger, condition, acquired, score, features FROM attempt "
                "ORDER BY attempt");
    while (s.ok() && s.step() == SQLITE_ROW) {
        all.push_back({static_cast<int>(s.integer(0)), static_cast<int>(s.integer(1)), s.text(2),
                       s.integer(3) != 0, static_cast<int>(s.integer(4)), s.blob(5)});
    }
    return all;
}

bool CampaignStore::putComparisons(const std::vector<StoredComparison>& comparisons) {
    // IMMEDIATE takes the write lock at once, so the whole batch is committed or rolled back as
    // one; a crash mid-batch leaves none of it.
    if (!run("BEGIN IMMEDIATE"))
        return false;
    Statement s(db_,
                "INSERT OR REPLACE INTO comparison (attempt, template_finger, score) "
                "VALUES (?, ?, ?)");
    for (const StoredComparison& c : comparisons) {
        s.bind(1, c.attempt);
        s.bind(2, c.templateFinger);
        s.bind(3, c.score);
        if (!s.ok() || s.step() != SQLITE_DONE) {
            // The error is taken before ROLLBACK; run overwrites error_ only when it fails, so a
            // successful rollback keeps this message.
            error_ = sqlite3_errmsg(db_);
            run("ROLLBACK");
            return false;
        }
        // Makes the one prepared statement ready for the next comparison.
        s.reset();
    }
    // Only COMMIT puts the batch on the disk; if it fails, error_ holds why.
    return run("COMMIT");
}

std::vector<StoredComparison> CampaignStore::comparisons() const {
    std::vector<StoredComparison> all;
    Statement s(db_,
                "SELECT attempt, template_finger, score FROM comparison "
                "ORDER BY attempt, template_finger");
    while (s.ok() && s.step() == SQLITE_ROW) {
        all.push_back({static_cast<int>(s.integer(0)), static_cast<int>(s.integer(1)),
                       static_cast<int>(s.integer(2))});
    }
    return all;
}
