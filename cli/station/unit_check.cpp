/*
 * Runs one unit's check-up as a child process and turns how it ended into the unit's record.
 * CheckUnit builds the arguments and environment and runs them through RunUnitProcess, passing
 * announced steps to the caller. It then reads result.json (the child's standard output) and
 * report.json from the unit's folder. ReadChecks copies the report's checks, JudgeUnit picks the
 * outcome from the exit code and whether the module answered, and the message and failed step are
 * chosen last.
 */
#include "cli/station/unit_check.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "cli/result/exit_codes.h"
#include "cli/files/cli_files.h"
#include "cli/station/unit_process.h"

namespace {

// A missing file gives empty text, and parse with exceptions off turns that or bad JSON into a
// discarded value, which callers see as not an object.
nlohmann::json ReadJsonFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

// A value present but not a number counts as absent, so such a check keeps an empty measurement.
std::optional<double> OptionalNumber(const nlohmann::json& object, const char* key) {
    if (!object.contains(key) || !object[key].is_number())
        return std::nullopt;
    return object[key].get<double>();
}

std::string Text(const nlohmann::json& object, const char* key) {
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// The checks of a report.json as the record's steps.
void ReadChecks(const nlohmann::json& report, UnitRecord* record) {
    record->steps.clear();
    if (!report.contains("checks") || !report["checks"].is_array())
        return;
    for (const nlohmann::json& check : report["checks"]) {
        // The fields follow StepRecord's member order: name, value, unit, min, max, outcome,
        // detail.
        record->steps.push_back({Text(check, "check"), OptionalNumber(check, "value"),
                                 Text(check, "unit"), OptionalNumber(check, "min"),
                                 OptionalNumber(check, "max"), Text(check, "outcome"),
                                 Text(check, "detail")});
    }
    // Limits are set only when the report carries them; otherwise the caller's preset values stay.
    if (report.contains("limits") && report["limits"].is_object()) {
        record->limitsVersion = Text(report["limits"], "version");
        record->limitsHash = Text(report["limits"], "sha256");
    }
}

}  // namespace

UnitOutcome JudgeUnit(const CheckupEnd& end) {
    switch (end.exitCode) {
        case CLI_EXIT_OK:
            // A clean exit without report.json is the station's files failing, not the module.
            return end.hasReport ? UnitOutcome::Pass : UnitOutcome::Error;
        case CLI_EXIT_REFUSED:
        case CLI_EXIT_FINGER_TIMEOUT:
        case CLI_EXIT_NO_MATCH:
        case CLI_EXIT_OUT_OF_LIMITS:
            return UnitOutcome::Fail;
        case CLI_EXIT_NO_REPLY:
            // Silence from a module that never answered is the adapter's or the cable's as likely
            // as the module's: that is the station's.
            return end.moduleAnswered ? UnitOutcome::Fail : UnitOutcome::Error;
        default:
            // The port or its device, the station's files, a usage the station got wrong, a
            // process that crashed or hung.
            return UnitOutcome::Error;
    }
}

bool CheckUnit(const UnitCheck& check, UnitRecord* record) {
    std::string resultPath = InFolder(check.folder, "result.json");
    std::string reportFolder = InFolder(check.folder, "report");
    UnitProcess process;
    process.arguments = {
        check.program, "--port",    check.port, "--baud", check.baud,
        "--json",      "--quiet",   "checkup",  "--slot", std::to_string(check.scratchSlot),
        "--report",    reportFolder};
    if (!check.password.empty())
        process.arguments.insert(process.arguments.begin() + 5, {"--password", check.password});
    if (check.librarySize > 0)
        process.arguments.insert(process.arguments.end(),
                                 {"--library", std::to_string(check.librarySize)});
    if (!check.limitsPath.empty())
        process.arguments.insert(process.arguments.end(), {"--limits", check.limitsPath});
    process.outputPath = resultPath;
    // The check-up says each step as it starts (see the checkup's AnnounceStep).
    process.environment = {"QUORVEL_STEP_LINES=1"};
    process.timeoutMs = check.timeoutMs;
    process.stop = check.stop;
    std::string lastLine;
    // Lines starting "step " are passed on without that prefix; any other non-empty line becomes
    // the last line, the message's fallback when result.json gives none.
    process.onErrorLine = [&](const std::string& line) {
        if (line.rfind("step ", 0) == 0) {
            if (check.onStep)
                check.onStep(line.substr(5));
        } else if (!line.empty()) {
            lastLine = line;
        }
    };
    std::string error;
    CheckupEnd end;
    end.exitCode = RunUnitProcess(process, &error);
    // A station stop or an interrupted child leaves the record untouched and tells the caller to
    // drop the unit.
    if (end.exitCode == UNIT_PROCESS_STOPPED || end.exitCode == CLI_EXIT_INTERRUPTED)
        return false;

    nlohmann::json result = ReadJsonFile(resultPath);
    nlohmann::json report = ReadJsonFile(InFolder(reportFolder, "report.json"));
    end.hasReport = report.is_object();
    // For example, login_ms -1 with no report and CLI_EXIT_NO_REPLY judges ERROR, with "handshake"
    // as the failed step.
    end.moduleAnswered =
        end.hasReport || (result.is_object() && result.contains("login_ms") &&
                          result["login_ms"].is_number() && result["login_ms"].get<long>() >= 0);
    if (end.hasReport)
        ReadChecks(report, record);
    record->outcome = JudgeUnit(end);

    std::string message = result.is_object() ? Text(result, "message") : "";
    if (end.exitCode == -1)
        message = error;
    else if (end.exitCode == UNIT_PROCESS_TIMED_OUT)
        message = "the check-up did not end within " + std::to_string(check.timeoutMs / 1000) +
                  " s and was ended";
    else if (message.empty())
        message = lastLine.empty() ? "the check-up ended with exit code " +
                                         std::to_string(end.exitCode) + " and no result"
                                   : lastLine;
    // The check-up names its report folder, which the record outlives.
    size_t folder = message.find("; report in ");
    // "2 checks failed; report in /u/report" becomes "2 checks failed".
    if (folder != std::string::npos)
        message.erase(folder);
    record->message = message;
    record->failedStep.clear();
    for (const StepRecord& step : record->steps) {
        if (step.outcome == "fail") {
            record->failedStep = step.name;
            break;
        }
    }
    // A unit that did not pass with no failed check is blamed on the check-up as a whole when the
    // module had answered, else on the handshake.
    if (record->outcome != UnitOutcome::Pass && record->failedStep.empty())
        record->failedStep = end.moduleAnswered ? "checkup" : "handshake";
    return true;
}
