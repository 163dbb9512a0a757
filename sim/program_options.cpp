/*
 * Turns the program's argument list into ProgramOptions. Flags set booleans, each name in
 * kWithValue consumes the next argument and checks it, and the first unknown name, missing value
 * or bad value ends the parse with a message in *error. Everything goes into a local copy that is
 * written to *options only on success, so a failed parse leaves the caller's options as they were.
 * A repeated option overwrites the earlier one.
 */
#include "sim/program_options.h"

#include <algorithm>

#include "sim/setting_values.h"

namespace sim {

// Each option this text lists is matched by name in the parser below, so the two must be kept in
// step.
const char* const kUsage =
    "usage: quorvel-sim [options]\n"
    "Serves a simulated fingerprint module on a new pseudo-terminal (or a serial device), prints\n"
    "\"device PATH\" once it serves, and takes control commands on standard input (\"help\" lists\n"
    "them) until SIGTERM, SIGINT or \"quit\".\n"
    "  --link PATH          keep a symlink PATH to the served device, removed at exit; PATH must\n"
    "                       be free or a dangling link\n"
    "  --device PATH        serve a real serial device instead of a new pseudo-terminal\n"
    "  --baud N             the module's line rate at the start (default 57600); a successful\n"
    "                       SetSystemParameter switches it\n"
    "  --any-rate           on a pseudo-terminal, answer whatever rate the host's side is set to\n"
    "                       (by default only the module's own rate is heard)\n"
    "  --capture-time S     seconds each capture attempt takes (default 0.4)\n"
    "  --password HEX8      the module password as 8 hex digits (default 00000000)\n"
    "  --finger POLICY      none (default), ID, or auto[:ID]\n"
    "  --condition NAME     how the fingers lie: normal (default), dry, wet, partial, smudged\n"
    "  --script SPEC        ID@FROM-TO[,ID@FROM-TO...] by CaptureImage attempt, from 1\n"
    "  --chunk N            data bytes per frame in streams: 32, 64, 128 (default), 256\n"
    "  --library N          pages in the template library, 1 to 65536 (default 1000)\n"
    "  --empty-code N       the code LoadTemplate answers for an empty page, 1 to 255 (default\n"
    "                       10, 0x0A; 9 answers as a page past the end does)\n"
    "  --pace BAUD          send and hear no faster than BAUD allows at 11 bit times per byte;\n"
    "                       after a rate switch, no faster than the new rate\n"
    "  --score N            force every match and search score to N\n"
    "  --hide-low-scores    report 0 for every match score below the security level's\n"
    "                       threshold (80 at the default level 3), as some modules do\n"
    "  --record FILE        append every frame received as a line of hex bytes\n"
    "  --pcap FILE          write a capture (pcapng, for Wireshark) of what the module hears\n"
    "                       and says; FILE must not exist\n"
    "  --replay FILE        play the module's side of a capture: each frame from the host must\n"
    "                       be the next one of the capture, and the module's recorded records\n"
    "                       follow with their delays; the rates are the capture's unless --baud\n"
    "                       or --any-rate is given. Ends with exit code 3 at the first frame\n"
    "                       that differs, or when the host sent fewer frames\n"
    "  --control PATH       also accept control commands on a unix socket at PATH; PATH must\n"
    "                       be free or a socket that nobody listens at any more\n"
    "  --silent             never answer\n"
    "  --sheet FILE         write a PNG of the five pattern classes and the five conditions, and "
    "end\n"
    "  --version            print the version and end\n"
    "  -h, --help           print this text and end\n";

namespace {

// This is the same test the server's constructor applies: 57600 passes as 6 units of 9600, while
// 56000 fails.
bool IsRate(uint32_t number) {
    return number % 9600 == 0 && number / 9600 >= 1 &&
           number / 9600 <= static_cast<uint32_t>(kHighestBaudCode);
}

}  // namespace

bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error) {
    // Membership here only decides that a value follows. A name listed here without its own branch
    // below would be accepted and ignored.
    static const std::vector<std::string> kWithValue = {
        "--link",      "--device", "--baud",    "--capture-time", "--password", "--finger",
        "--condition", "--script", "--chunk",   "--pace",         "--score",    "--record",
        "--control",   "--sheet",  "--library", "--pcap",         "--replay",   "--empty-code"};
    ProgramOptions parsed;
    bool fingerGiven = false;
    bool scriptGiven = false;
    // help and version do not stop the loop, so a later bad option still fails the parse.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            parsed.help = true;
            continue;
        }
        if (name == "--version") {
            parsed.version = true;
            continue;
        }
        // The conditional picks which flag to set as an lvalue.
        if (name == "--silent" || name == "--any-rate" || name == "--hide-low-scores") {
            (name == "--silent"     ? parsed.silent
             : name == "--any-rate" ? parsed.anyRate
                                    : parsed.hideLowScores) = true;
            continue;
        }
        if (std::find(kWithValue.begin(), kWithValue.end(), name) == kWithValue.end()) {
            *error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= args.size()) {
            *error = name + " needs a value";
            return false;
        }
        // The value is taken as it stands, even when it starts with "--", so "--link --baud" links
        // to a path named "--baud".
        const std::string& value = args[++i];
        uint32_t number = 0;
        // A throwaway sensor lets ApplyFingerPolicy check the policy text without touching any
        // real sensor; only the text is kept.
        FingerSensor check;
        bool good = true;
        if (name == "--link") {
            parsed.link = value;
        } else if (name == "--device") {
            parsed.device = value;
        } else if (name == "--baud") {
            good = ParsePositive(value, 4000000, &number) && IsRate(number);
            // The number is stored even when it fails the check, since the parse then returns
            // false and the value is never used.
            parsed.baud = static_cast<int>(number);
            parsed.baudGiven = true;
        } else if (name == "--capture-time") {
            good = ParseSeconds(value, &parsed.captureMs);
        } else if (name == "--password") {
            good = ParsePassword(value, &parsed.password);
        } else if (name == "--finger") {
            good = ApplyFingerPolicy(value, &check);
            parsed.finger = value;
            fingerGiven = true;
        } else if (name == "--condition") {
            good = ParseFingerCondition(value, &parsed.condition);
        } else if (name == "--script") {
            good = ParseFingerScript(value, &parsed.script);
            scriptGiven = true;
        } else if (name == "--chunk") {
            good = ParsePositive(value, 256, &number) &&
                   (number == 32 || number == 64 || number == 128 || number == 256);
            parsed.chunk = number;
        } else if (name == "--library") {
            good = ParsePositive(value, kMaxLibraryPages, &number) && number >= 1;
            parsed.library = number;
        } else if (name == "--empty-code") {
            good = ParsePositive(value, 255, &number) && number >= 1;
            // The range 1 to 255 makes the narrowing cast lossless.
            parsed.emptyCode = static_cast<uint8_t>(number);
        } else if (name == "--pace") {
            // Any pacing rate up to 4000000 is accepted, with no multiple of 9600 required.
            good = ParsePositive(value, 4000000, &number);
            parsed.pace = static_cast<int>(number);
        } else if (name == "--score") {
            int score = 0;
            good = ParseScore(value, &score);
            parsed.score = score;
        } else if (name == "--record") {
            parsed.record = value;
        } else if (name == "--pcap") {
            parsed.pcap = value;
        } else if (name == "--replay") {
            parsed.replay = value;
        } else if (name == "--control") {
            parsed.control = value;
        } else if (name == "--sheet") {
            parsed.sheet = value;
        }
        // The empty test is the only check on path options, so an empty path is rejected too.
        if (!good || value.empty()) {
            *error = "bad value for " + name + ": " + value;
            if (name == "--baud")
                *error += " (a multiple of 9600 up to 115200)";
            if (name == "--condition")
                *error += " (" + FingerConditionNames() + ")";
            return false;
        }
    }
    // Tested after the loop, so the order in which they were given does not matter.
    if (fingerGiven && scriptGiven) {
        *error = "--finger and --script each set the sensor: give one of them";
        return false;
    }
    *options = parsed;
    return true;
}

}  // namespace sim
