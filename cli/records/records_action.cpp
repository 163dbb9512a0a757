/*
 * Carries out the records command from a parsed request by filling an ActionResult instead of
 * printing. Import writes a station's file into a server and never loads records. Export, summary
 * and yield first load every record of the source through LoadRecords. Export then keeps the
 * records whose start lies in the window, and summary and yield hand the whole set and the window
 * to ComputeYield. So export filters here, while the yields still see a unit's attempts from
 * before the window.
 */
#include "cli/records/records_action.h"

#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/records/record_exports.h"
#include "cli/records/record_import.h"
#include "cli/records/record_server.h"
#include "cli/records/record_store.h"
#include "cli/records/record_summary.h"
#include "cli/records/yield_text.h"

namespace {

bool IsServer(const std::string& source) {
    return source.rfind("postgresql://", 0) == 0 || source.rfind("postgres://", 0) == 0;
}

void Fail(int code, const std::string& message, ActionResult* result) {
    result->exitCode = code;
    result->message = message;
}

}  // namespace

// The server branch checks the URL before a RecordServer is built. The file branch reads only if
// opening succeeded, because && stops at the first false, so error keeps the message of the step
// that failed.
bool LoadRecords(const std::string& source, std::vector<UnitRecord>* records, std::string* error) {
    if (IsServer(source)) {
        if (!RecordServerUrlAccepted(source, error))
            return false;
        RecordServer server(source);
        return server.readAll(records, error);
    }
    RecordStore store;
    return store.openToRead(source, error) && store.readAll(records, error);
}

// Any value of what other than import, export and summary, "yield" included, ends in the yield
// lines at the bottom.
void RunRecords(const RecordsRequest& request, ActionResult* result) {
    std::string error;
    if (request.what == "import") {
        if (!IsServer(request.source)) {
            Fail(CLI_EXIT_USAGE,
                 "records import needs --db postgresql://..., the server to merge the file into",
                 result);
            return;
        }
        if (!RecordServerUrlAccepted(request.source, &error)) {
            Fail(CLI_EXIT_USAGE, error, result);
            return;
        }
        RecordServer server(request.source);
        ImportCount count;
        // On failure count.added still holds the records already written, so the message can say
        // how far the import got.
        if (!ImportRecords(request.importFile, &server, &count, &error)) {
            Fail(CLI_EXIT_HOST_FAILURE,
                 error + " (" + std::to_string(count.added) +
                     " records were written before; run the import again to complete it)",
                 result);
            return;
        }
        result->message = request.importFile + ": " + std::to_string(count.read) + " records, " +
                          std::to_string(count.added) + " new to the server, " +
                          std::to_string(count.present) + " it had already";
        return;
    }
    std::vector<UnitRecord> records;
    if (!LoadRecords(request.source, &records, &error)) {
        // A server that fails is the host's trouble; a file that cannot be read is taken as a bad
        // --db from the user.
        Fail(IsServer(request.source) ? CLI_EXIT_HOST_FAILURE : CLI_EXIT_USAGE, error, result);
        return;
    }
    if (request.what == "export") {
        std::vector<UnitRecord> chosen;
        // Only export filters by the window here, and it uses the record's start time.
        for (const UnitRecord& record : records)
            if (request.window.contains(record.started))
                chosen.push_back(record);
        std::string text;
        if (!ExportRecords(request.format, chosen, &text)) {
            Fail(CLI_EXIT_USAGE,
                 "--format " + request.format + " is not an export; give csv, jsonl or junit",
                 result);
            return;
        }
        if (!ReplaceTextFile(request.outPath, text, &error, true)) {
            Fail(CLI_EXIT_HOST_FAILURE, error, result);
            return;
        }
        result->file = request.outPath;
        result->message = std::to_string(chosen.size()) + " records exported as " + request.format +
                          " to " + request.outPath;
        return;
    }
    // All records go in, not just the window's, because first-pass yield needs each unit's
    // attempts from before the window.
    YieldReport yield = ComputeYield(records, request.window);
    if (request.what == "summary") {
        std::string title = "Station records: " + request.source;
        if (!ReplaceTextFile(request.outPath, RecordsSummaryHtml(records, yield, title), &error,
                             true)) {
            Fail(CLI_EXIT_HOST_FAILURE, error, result);
            return;
        }
        result->file = request.outPath;
        result->message =
            "summary of " + std::to_string(yield.records) + " records in " + request.outPath;
        return;
    }
    result->message = YieldText(yield);
    // YieldText ends every line with a newline; the trailing ones are trimmed so the message ends
    // on its last line of text.
    while (!result->message.empty() && result->message.back() == '\n')
        result->message.pop_back();
    result->dataJson = YieldJson(yield);
}
