// Windows stations keep their records in SQLite alone; `records import` on Linux brings a
// station's file to the server.
#include "cli/records/record_server.h"

struct RecordServer::Connection {};

bool RecordServerUrlAccepted(const std::string& url, std::string* error) {
    *error = "--db " + url +
             ": a Windows station keeps its records in its SQLite file only; bring the file to "
             "the server with quorvel-cli records import on Linux";
    return false;
}

std::string RecordServerShownUrl(const std::string& url) {
    return url;
}

RecordServer::RecordServer(const std::string& url) : url_(url) {}

RecordServer::~RecordServer() = default;

bool RecordServer::connect(std::string* error) {
    return RecordServerUrlAccepted(url_, error);
}

bool RecordServer::write(const UnitRecord&, bool* added, std::string* error) {
    *added = false;
    return connect(error);
}

bool RecordServer::readAll(std::vector<UnitRecord>*, std::string* error) {
    return connect(error);
}
