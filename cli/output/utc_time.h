#pragma once
// The time now, in UTC, as backups and reports record it: 2026-12-12T12:00:00Z.
#include <ctime>
#include <string>

inline std::string UtcTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
