#include "cli/records/record_import.h"

#include <vector>

#include "cli/records/record_store.h"

bool ImportRecords(const std::string& file, RecordServer* server, ImportCount* count,
                   std::string* error) {
    RecordStore store;
    std::vector<UnitRecord> records;
    if (!store.openToRead(file, error) || !store.readAll(&records, error))
        return false;
    count->read = records.size();
    // In the order they started, so that a retest follows the record it supersedes.
    for (const UnitRecord& record : records) {
        bool added = false;
        if (!server->write(record, &added, error))
            return false;
        ++(added ? count->added : count->present);
    }
    return true;
}
