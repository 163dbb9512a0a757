/*
 * Turns --ports texts into the station's slots. A text with *, ? or [ is a pattern, expanded
 * against the ports present now; any other text is one port that also serves as its slot's name.
 * MatchesPortPattern is a glob matcher that ignores case and, on a mismatch, goes back to the last
 * * seen. Slots keep the order they were given in, and no port or name may appear twice.
 */
#include "cli/station/station_slots.h"

#include <algorithm>
#include <cctype>

#include "cli/files/cli_files.h"

bool IsPortPattern(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

bool MatchesPortPattern(const std::string& pattern, const std::string& text) {
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    // p and t walk the pattern and the text; a * remembers where to try again with one character
    // more of the text.
    size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    // Example: COM[1-3]* against "com2x". C, O and M match c, o and m regardless of case, [1-3]
    // takes '2', and * swallows "x" once the pattern has nothing left, so the text matches.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '[') {
            size_t close = pattern.find(']', p + 1);
            if (close != std::string::npos) {
                // A leading ! inverts the set. An unclosed [ matches no character and falls
                // through to the backtrack below.
                bool negate = p + 1 < close && pattern[p + 1] == '!';
                bool found = false;
                for (size_t i = p + 1 + negate; i < close; ++i) {
                    // A range needs a character on each side before the ]: in [a-], the '-' is a
                    // plain member.
                    if (i + 2 < close && pattern[i + 1] == '-') {
                        found = found || (lower(text[t]) >= lower(pattern[i]) &&
                                          lower(text[t]) <= lower(pattern[i + 2]));
                        i += 2;
                    } else {
                        found = found || lower(text[t]) == lower(pattern[i]);
                    }
                }
                // The set matches on a hit without !, or on a miss with it.
                if (found != negate) {
                    p = close + 1;
                    ++t;
                    continue;
                }
            }
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p;
            ++t;
            continue;
        }
        // Before any *, a mismatch is final. After one, the last * takes one more character of the
        // text and matching resumes just after it.
        if (starP == std::string::npos)
            return false;
        p = starP + 1;
        t = ++starT;
    }
    // Once the text is used up, only trailing *s may remain: "COM*" matches "COM", but "COM?" does
    // not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool ExpandStationSlots(const std::vector<std::string>& texts, std::vector<StationSlot>* slots,
                        std::string* error) {
    slots->clear();
    for (const std::string& text : texts) {
        std::vector<StationSlot> found;
        if (IsPortPattern(text)) {
            // A slot found by a pattern is named LastNameOf(port), while a port given outright
            // uses its own text as its name.
            for (const std::string& port : MatchPortPattern(text))
                found.push_back({LastNameOf(port), port});
            if (found.empty()) {
                *error = "--ports " + text +
                         " matches no port now; plug the fixture's adapters "
                         "in, or name the ports one by one";
                return false;
            }
        } else {
            found.push_back({text, text});
        }
        for (const StationSlot& slot : found) {
            // Each slot is checked by port and by name against every slot already kept, including
            // those from earlier texts, so two patterns that match one port fail here. The message
            // names the port even when it was the name that repeated.
            bool twice = std::any_of(slots->begin(), slots->end(), [&](const StationSlot& s) {
                return s.port == slot.port || s.name == slot.name;
            });
            if (twice) {
                *error = "--ports names " + slot.port + " twice; each slot needs a port of its own";
                return false;
            }
            slots->push_back(slot);
        }
    }
    // Reached only when texts is empty, since a pattern that matches nothing has already failed.
    if (slots->empty()) {
        *error = "station needs --ports: the fixture's ports, one by one or by a pattern";
        return false;
    }
    return true;
}
