#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "cli/records/record_server.h"

namespace {

// Two stations that find an empty server at once make its tables one after the other.
const char* const kSchema =
    "SELECT pg_advisory_xact_lock(5195862577);"
    "CREATE TABLE IF NOT EXISTS records("
    " id text PRIMARY KEY, station text NOT NULL, slot text NOT NULL, label text NOT NULL,"
    " label_source text NOT NULL, operator text NOT NULL, software text NOT NULL,"
    " limits_version text NOT NULL, limits_hash text NOT NULL, started text NOT NULL,"
    " ended text NOT NULL,"
    " outcome text NOT NULL CHECK (outcome IN ('PASS', 'FAIL', 'ERROR')),"
    " failed_step text NOT NULL, message text NOT NULL, supersedes text,"
    " received timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS records_by_label ON records(label, started);"
    "CREATE TABLE IF NOT EXISTS steps("
    " record_id text NOT NULL REFERENCES records(id), position integer NOT NULL,"
    " name text NOT NULL, measurement double precision, unit text NOT NULL,"
    " low double precision, high double precision, outcome text NOT NULL, detail text NOT NULL,"
    " PRIMARY KEY (record_id, position));";

// How long a connection attempt may take before the server counts as away.
const char* const kConnectTimeoutSeconds = "5";

// A result that clears itself.
struct Result {
    explicit Result(PGresult* r) : result(r) {}
    ~Result() { PQclear(result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool ok() const {
        ExecStatusType status = PQresultStatus(result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    std::string text(int row, int column) const { return PQgetvalue(result, row, column); }
    std::optional<double> number(int row, int column) const {
        if (PQgetisnull(result, row, column))
            return std::nullopt;
        return std::strtod(PQgetvalue(result, row, column), nullptr);
    }
    PGresult* result;
};

std::string NumberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

struct RecordServer::Connection {
    PGconn* conn = nullptr;
    ~Connection() { PQfinish(conn); }
};

bool RecordServerUrlAccepted(const std::string& url, std::string* error) {
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return true;
    *error = "--db " + url + ": give a PostgreSQL server as postgresql://USER@HOST[:PORT]/DATABASE";
    return false;
}

std::string RecordServerShownUrl(const std::string& url) {
    // postgresql://user:secret@host/db: the password stays out of every message.
    size_t scheme = url.find("://");
    size_t at = url.find('@');
    if (scheme == std::string::npos || at == std::string::npos || at < scheme)
        return url;
    size_t colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon) + ":***" + url.substr(at);
}

RecordServer::RecordServer(const std::string& url) : url_(url) {}

RecordServer::~RecordServer() = default;

bool RecordServer::connect(std::string* error) {
    if (connection_ && PQstatus(connection_->conn) == CONNECTION_OK)
        return true;
    connection_.reset();
    // The time-out first: the URL may give its own, which then wins.
    // The server's notices (a table that exists already) are no news to the station.
    const char* keys[] = {"connect_timeout", "options", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, "-c client_min_messages=warning", url_.c_str(),
                            nullptr};
    auto connection = std::make_unique<Connection>();
    connection->conn = PQconnectdbParams(keys, values, 1);
    if (!connection->conn || PQstatus(connection->conn) != CONNECTION_OK) {
        std::string reason = connection->conn ? PQerrorMessage(connection->conn) : "out of memory";
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        *error = RecordServerShownUrl(url_) + ": " + reason;
        return false;
    }
    std::string schema = std::string("BEGIN;") + kSchema + "COMMIT;";
    Result made(PQexec(connection->conn, schema.c_str()));
    if (!made.ok()) {
        *error = RecordServerShownUrl(url_) +
                 ": the tables cannot be made: " + PQerrorMessage(connection->conn);
        return false;
    }
    connection_ = std::move(connection);
    return true;
}

bool RecordServer::write(const UnitRecord& record, bool* added, std::string* error) {
    *added = false;
    if (!connect(error))
        return false;
    PGconn* conn = connection_->conn;
    auto fail = [&](const char* what) {
        *error = RecordServerShownUrl(url_) + ": " + what + ": " + PQerrorMessage(conn);
        while (!error->empty() && (error->back() == '\n' || error->back() == ' '))
            error->pop_back();
        connection_.reset();  // whatever state it is in, the next write starts afresh
        return false;
    };
    Result begin(PQexec(conn, "BEGIN"));
    if (!begin.ok())
        return fail("the record cannot be written");
    const std::string outcome = UnitOutcomeName(record.outcome);
    const char* values[] = {record.id.c_str(),
                            record.station.c_str(),
                            record.slot.c_str(),
                            record.label.c_str(),
                            record.labelSource.c_str(),
                            record.operatorName.c_str(),
                            record.software.c_str(),
                            record.limitsVersion.c_str(),
                            record.limitsHash.c_str(),
                            record.started.c_str(),
                            record.ended.c_str(),
                            outcome.c_str(),
                            record.failedStep.c_str(),
                            record.message.c_str(),
                            record.supersedes.empty() ? nullptr : record.supersedes.c_str()};
    Result inserted(PQexecParams(
        conn,
        "INSERT INTO records(id, station, slot, label, label_source, operator, software,"
        " limits_version, limits_hash, started, ended, outcome, failed_step, message, supersedes)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)"
        " ON CONFLICT (id) DO NOTHING",
        15, nullptr, values, nullptr, nullptr, 0));
    if (!inserted.ok())
        return fail("the record cannot be written");
    *added = std::string(PQcmdTuples(inserted.result)) == "1";
    for (size_t i = 0; *added && i < record.steps.size(); ++i) {
        const StepRecord& step = record.steps[i];
        std::string position = std::to_string(i);
        std::string measurement = step.measurement ? NumberText(*step.measurement) : "";
        std::string low = step.low ? NumberText(*step.low) : "";
        std::string high = step.high ? NumberText(*step.high) : "";
        const char* stepValues[] = {record.id.c_str(),
                                    position.c_str(),
                                    step.name.c_str(),
                                    step.measurement ? measurement.c_str() : nullptr,
                                    step.unit.c_str(),
                                    step.low ? low.c_str() : nullptr,
                                    step.high ? high.c_str() : nullptr,
                                    step.outcome.c_str(),
                                    step.detail.c_str()};
        Result row(PQexecParams(conn,
                                "INSERT INTO steps(record_id, position, name, measurement, unit,"
                                " low, high, outcome, detail)"
                                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                                9, nullptr, stepValues, nullptr, nullptr, 0));
        if (!row.ok()) {
            *added = false;
            return fail("a step cannot be written");
        }
    }
    Result commit(PQexec(conn, "COMMIT"));
    if (!commit.ok()) {
        *added = false;
        return fail("the record cannot be committed");
    }
    return true;
}

bool RecordServer::readAll(std::vector<UnitRecord>* records, std::string* error) {
    if (!connect(error))
        return false;
    PGconn* conn = connection_->conn;
    // One snapshot for both reads.
    Result begin(PQexec(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ"));
    Result rows(PQexec(conn,
                       "SELECT id, station, slot, label, label_source, operator, software,"
                       " limits_version, limits_hash, started, ended, outcome, failed_step,"
                       " message, coalesce(supersedes, '') FROM records ORDER BY started, id"));
    Result steps(PQexec(conn,
                        "SELECT record_id, name, measurement, unit, low, high, outcome, detail"
                        " FROM steps ORDER BY record_id, position"));
    Result end(PQexec(conn, "COMMIT"));
    if (!begin.ok() || !rows.ok() || !steps.ok()) {
        *error =
            RecordServerShownUrl(url_) + ": the records cannot be read: " + PQerrorMessage(conn);
        connection_.reset();
        return false;
    }
    records->clear();
    std::map<std::string, size_t> byId;
    for (int r = 0; r < PQntuples(rows.result); ++r) {
        UnitRecord record;
        record.id = rows.text(r, 0);
        record.station = rows.text(r, 1);
        record.slot = rows.text(r, 2);
        record.label = rows.text(r, 3);
        record.labelSource = rows.text(r, 4);
        record.operatorName = rows.text(r, 5);
        record.software = rows.text(r, 6);
        record.limitsVersion = rows.text(r, 7);
        record.limitsHash = rows.text(r, 8);
        record.started = rows.text(r, 9);
        record.ended = rows.text(r, 10);
        if (!ParseUnitOutcome(rows.text(r, 11), &record.outcome))
            record.outcome = UnitOutcome::Error;
        record.failedStep = rows.text(r, 12);
        record.message = rows.text(r, 13);
        record.supersedes = rows.text(r, 14);
        byId[record.id] = records->size();
        records->push_back(record);
    }
    for (int r = 0; r < PQntuples(steps.result); ++r) {
        auto owner = byId.find(steps.text(r, 0));
        if (owner == byId.end())
            continue;
        (*records)[owner->second].steps.push_back(
            {steps.text(r, 1), steps.number(r, 2), steps.text(r, 3), steps.number(r, 4),
             steps.number(r, 5), steps.text(r, 6), steps.text(r, 7)});
    }
    return true;
}
