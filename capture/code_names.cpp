/*
 * Holds the confirmation-code table in use, which starts as the simulated module's table, behind a
 * mutex so UseCodeNames can swap it while other threads look names up by a linear search.
 * ReadCodeNames parses a code file line by line into a fresh list and writes *names only when
 * every line reads, so a bad file leaves the caller's list as it was.
 */
#include "capture/code_names.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex namesLock;
std::vector<CodeName> inUse = SimulatorCodeNames();

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "0x0A" or "10": 0..255, or -1.
int ReadCode(const std::string& word) {
    // "0x" alone has only two characters, so it is taken as decimal and fails on the x; "0xA"
    // reads as hex 10.
    bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    std::string digits = hex ? word.substr(2) : word;
    // At most three digits keeps strtol far from overflow; "0x100" passes this check as 256 and is
    // refused by the range check below.
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos)
        return -1;
    long code = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    return code <= 255 ? static_cast<int>(code) : -1;
}

}  // namespace

const std::vector<CodeName>& SimulatorCodeNames() {
    static const std::vector<CodeName> names = {
        {0x00, "ok"},
        {0x01, "malformed command"},
        {0x02, "unknown command"},
        {0x03, "no finger"},
        {0x04, "no image"},
        {0x05, "bad buffer"},
        {0x06, "buffer empty"},
        {0x07, "fingers differ"},
        {0x08, "not found"},
        {0x09, "page out of range"},
        {0x0A, "page empty"},
        {0x0B, "wrong password"},
        {0x0C, "bad parameter"},
    };
    return names;
}

bool ReadCodeNames(const std::string& text, std::vector<CodeName>* names, std::string* error) {
    std::vector<CodeName> read;
    size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        // A last line without a newline has end at npos, and substr with npos takes the rest of
        // the text.
        std::string content =
            Trimmed(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
        if (content.empty() || content[0] == '#')
            continue;
        size_t space = content.find_first_of(" \t");
        int code = ReadCode(content.substr(0, space));
        // A code with nothing after it leaves the name empty, which is reported below.
        std::string name = space == std::string::npos ? "" : Trimmed(content.substr(space));
        std::string where = "line " + std::to_string(line) + ": ";
        if (code < 0) {
            *error = where + "'" + content.substr(0, space) + "' is not a code 0..255 (0x0A or 10)";
            return false;
        }
        if (name.empty()) {
            *error = where + "code " + std::to_string(code) + " has no name";
            return false;
        }
        // Each code is checked against every earlier one, so at most 256 entries can ever be read.
        for (const CodeName& earlier : read) {
            if (earlier.code == code) {
                *error = where + "code " + std::to_string(code) + " is named twice";
                return false;
            }
        }
        read.push_back({code, name});
    }
    *names = read;
    return true;
}

void UseCodeNames(const std::vector<CodeName>& names) {
    std::lock_guard<std::mutex> hold(namesLock);
    inUse = names;
}

std::string ConfirmationCodeName(int code) {
    std::lock_guard<std::mutex> hold(namesLock);
    for (const CodeName& entry : inUse) {
        if (entry.code == code)
            return entry.name;
    }
    return "";
}

std::string ConfirmationCodeText(int code) {
    // Code 0 reads "ok" whatever a loaded table calls it; any other code is a refusal, and a name
    // is only appended to that.
    if (code == 0)
        return "ok";
    std::string name = ConfirmationCodeName(code);
    return name.empty() ? "refused" : "refused: " + name;
}
