/*
 * Lists the existing paths a port pattern matches, through the system glob; no match or a glob
 * error gives an empty list.
 */
#include <glob.h>

#include "cli/station/station_slots.h"

std::vector<std::string> MatchPortPattern(const std::string& pattern) {
    std::vector<std::string> ports;
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            ports.push_back(found.gl_pathv[i]);
    }
    globfree(&found);
    return ports;  // glob sorts them
}
