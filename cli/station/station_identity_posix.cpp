/*
 * Finds the host name and the login name on POSIX systems, trying the password entry and then
 * USER, with "station" and "operator" as fallbacks.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/station/station_settings.h"

std::string ComputerName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && name[0] ? name : "station";
}

std::string LoginName() {
    if (const passwd* entry = getpwuid(getuid()))
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "operator";
}
