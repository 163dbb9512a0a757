/*
 * Turns a run's result into what the user sees: one JSON object, or one plain line on standard
 * output or standard error. ResultJson writes the fixed fields first (ordered_json keeps the order
 * of insertion). It then adds each optional fact only when it is set: a negative number or empty
 * text means the fact is absent. ReportResult picks the stream. JSON always goes to standard
 * output. The module's own answer goes to standard output unless the action refused to act, and
 * anything else goes to standard error with the program's prefix.
 */
#include "cli/result/result_report.h"

#include <nlohmann/json.hpp>

#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "cli/output/json_text.h"

namespace {

// Only negative values are left out, so a real zero (slot 0, score 0) still appears in the object.
void AddNumber(nlohmann::ordered_json* json, const char* name, long value) {
    if (value >= 0)
        (*json)[name] = value;
}

void AddText(nlohmann::ordered_json* json, const char* name, const std::string& value) {
    if (!value.empty())
        (*json)[name] = value;
}

// The module's answer, as a result: success, a refusal, no match.
bool IsModuleAnswer(int exitCode) {
    return exitCode == CLI_EXIT_OK || exitCode == CLI_EXIT_REFUSED || exitCode == CLI_EXIT_NO_MATCH;
}

}  // namespace

std::string ResultJson(const std::string& action, const ActionResult& result) {
    nlohmann::ordered_json json;
    json["action"] =
        action.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(action);
    json["ok"] = result.exitCode == 0;
    json["exit"] = result.exitCode;
    json["outcome"] = ExitOutcomeName(result.exitCode);
    json["message"] = result.message;
    AddNumber(&json, "slot", result.slot);
    AddNumber(&json, "score", result.score);
    // match has three states: negative leaves it out, 1 writes true, and any other nonnegative
    // value writes false.
    if (result.match >= 0)
        json["match"] = result.match == 1;
    AddNumber(&json, "threshold", result.threshold);
    AddNumber(&json, "confirmation_code", result.confirmationCode);
    AddNumber(&json, "password_candidate", result.passwordCandidate);
    AddText(&json, "file", result.file);
    AddText(&json, "raw_file", result.rawFile);
    if (!result.files.empty())
        json["files"] = result.files;
    AddText(&json, "folder", result.folder);
    if (result.hasSlots)
        json["slots"] = result.slots;
    if (result.hasUnreadable)
        json["unreadable_slots"] = result.unreadable;
    if (!result.pastEnd.empty())
        json["past_end_slots"] = result.pastEnd;
    AddNumber(&json, "library_size", result.librarySize);
    AddText(&json, "library_size_from", result.librarySizeFrom);
    if (result.hasPorts) {
        json["ports"] = nlohmann::ordered_json::array();
        for (const SerialPortInfo& port : result.ports) {
            nlohmann::ordered_json item = {{"path", port.path}};
            if (port.portNumber > 0)
                item["port_number"] = port.portNumber;
            item["device"] = port.device;
            item["by_id"] = port.byId;
            item["console"] = port.console;
            item["in_use"] = port.inUse;
            if (!port.note.empty())
                item["note"] = port.note;
            json["ports"].push_back(item);
        }
    }
    AddText(&json, "port", result.port);
    AddNumber(&json, "rate", result.baudRate);
    AddNumber(&json, "duration_ms", result.durationMs);
    AddNumber(&json, "login_ms", result.loginMs);
    // Parsed with exceptions switched off (the third argument false), so data text that does not
    // parse does not throw out of ResultJson.
    if (!result.dataJson.empty())
        json["data"] = nlohmann::ordered_json::parse(result.dataJson, nullptr, false);
    return JsonText(json);
}

void ReportResult(const std::string& action, const ActionResult& result, bool json) {
    if (json) {
        WriteOut(ResultJson(action, result) + "\n");
    } else if (IsModuleAnswer(result.exitCode) && !result.refusedToAct) {
        WriteOut(result.message + "\n");
    } else {
        WriteErr("quorvel-cli: " + result.message + "\n");
    }
}
