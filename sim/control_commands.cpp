/*
 * Turns one control line into a call on ModuleServer and a single reply line that begins with ok
 * or error. RunControlCommand splits the line into a verb and whitespace-separated arguments, then
 * tries each verb's form in turn. A verb whose arguments fit no form falls through to the closing
 * bad-command reply. fault is handled apart: its arguments stay in the stream and go whole to
 * ParseFault.
 */
#include "sim/control_commands.h"

#include <sstream>
#include <vector>

#include "sim/module_server.h"
#include "sim/setting_values.h"

namespace sim {
namespace {

// Skips the whitespace after the verb and returns the rest of the line unsplit, spacing and all.
std::string Rest(std::istringstream& words) {
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

// Reads "[ID] [CONDITION]" from the arguments of place or auto, each part optional.
bool ParsePlacement(const std::vector<std::string>& args, uint32_t* finger,
                    FingerCondition* condition) {
    // Both parts are optional but only in this order: "7 wet", "wet" and nothing pass, while "wet
    // 7" leaves one argument unread and fails.
    size_t at = 0;
    if (at < args.size() && ParsePositive(args[at], UINT32_MAX, finger))
        ++at;
    if (at < args.size() && ParseFingerCondition(args[at], condition))
        ++at;
    return at == args.size();
}

}  // namespace

const char* const kControlHelp =
    "ok commands: place ID [CONDITION] | lift | auto [ID] [CONDITION] | condition CONDITION "
    "(normal, dry, wet, partial, smudged) | score N|off | hide-low-scores on|off | password HEX8 | "
    "silent on|off | "
    "capture-time SECONDS | fault KIND [cmd=HEX] [page=N] [times=N] [value=N] (KIND: no-reply, "
    "noise, "
    "bad-checksum, split, wrong-packet-id, code, stop-stream, oversize-stream, ack-in-stream, "
    "delay) | clear-faults | captures | page N | help | quit";

std::string RunControlCommand(ModuleServer& server, const std::string& line, bool* quit) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::vector<std::string> args;
    std::string arg;
    if (verb != "fault") {
        while (words >> arg)
            args.push_back(arg);
    }
    // Defaults for arguments left out, so a bare auto arms finger 1 in the normal condition and
    // replies "ok auto 1".
    uint32_t finger = 1;
    int score = 0;
    int milliseconds = 0;
    Password password{};
    FingerCondition condition = FingerCondition::Normal;
    // Echoes the finger and adds the condition's name only when the condition is not normal.
    auto placed = [&](const char* what) {
        std::string reply = std::string("ok ") + what + " " + std::to_string(finger);
        if (condition != FingerCondition::Normal)
            reply += std::string(" ") + FingerConditionName(condition);
        return reply;
    };

    if (verb.empty())
        return "error empty command";
    // place needs an ID first: "place wet" fails the first ParsePositive and falls through to the
    // bad-command reply.
    if (verb == "place" && !args.empty() && ParsePositive(args[0], UINT32_MAX, &finger) &&
        ParsePlacement(args, &finger, &condition)) {
        server.placeFinger(finger, condition);
        return placed("place");
    }
    if (verb == "lift" && args.empty()) {
        server.liftFinger();
        return "ok lift";
    }
    if (verb == "auto" && ParsePlacement(args, &finger, &condition)) {
        server.setAutoFinger(finger, condition);
        return placed("auto");
    }
    if (verb == "condition" && args.size() == 1 && ParseFingerCondition(args[0], &condition)) {
        server.setFingerCondition(condition);
        return "ok condition " + args[0];
    }
    if (verb == "capture-time" && args.size() == 1 && ParseSeconds(args[0], &milliseconds)) {
        server.setCaptureTime(milliseconds);
        return "ok capture-time " + args[0];
    }
    if (verb == "help" && args.empty())
        return kControlHelp;
    // off is tried before ParseScore, so it is never read as a score.
    if (verb == "score" && args.size() == 1 && args[0] == "off") {
        server.forceScore(std::nullopt);
        return "ok score off";
    }
    if (verb == "score" && args.size() == 1 && ParseScore(args[0], &score)) {
        server.forceScore(score);
        return "ok score " + std::to_string(score);
    }
    if (verb == "hide-low-scores" && args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
        server.hideLowScores(args[0] == "on");
        return "ok hide-low-scores " + args[0];
    }
    if (verb == "password" && args.size() == 1 && ParsePassword(args[0], &password)) {
        server.setPassword(password);
        return "ok password " + args[0];
    }
    if (verb == "silent" && args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
        server.setSilent(args[0] == "on");
        return "ok silent " + args[0];
    }
    if (verb == "fault") {
        std::string text = Rest(words);
        Fault fault;
        std::string reason;
        if (!ParseFault(text, &fault, &reason))
            return "error " + reason;
        server.armFault(fault);
        // The reply echoes the fault text as it was typed, not as it was parsed.
        return "ok fault " + text;
    }
    if (verb == "clear-faults" && args.empty()) {
        server.clearFaults();
        return "ok clear-faults";
    }
    if (verb == "captures" && args.empty())
        return "ok " + std::to_string(server.captures());
    if (verb == "page" && args.size() == 1) {
        uint32_t page = 0;
        // The highest page is librarySize() less one; 0 is accepted by its text before
        // ParsePositive is tried with that highest page as its limit.
        uint32_t last = static_cast<uint32_t>(server.librarySize() - 1);
        if (args[0] != "0" && !ParsePositive(args[0], last, &page))
            return "error page is 0 to " + std::to_string(last);
        return server.pageStored(page) ? "ok stored" : "ok empty";
    }
    // The stream reader writes this reply before it calls onQuit; the socket reader queues it for
    // its client before calling onQuit.
    if (verb == "quit" && args.empty()) {
        *quit = true;
        return "ok quit";
    }
    // Known verbs with arguments that fit none of their forms end here too, with the whole line
    // echoed.
    return "error bad command: " + line;
}

}  // namespace sim
