/*
 * Names and parses the three unit outcomes, and makes two values for new records: a random id and
 * the UTC time with milliseconds.
 */
#include "cli/records/unit_record.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

const char* UnitOutcomeName(UnitOutcome outcome) {
    switch (outcome) {
        case UnitOutcome::Pass:
            return "PASS";
        case UnitOutcome::Fail:
            return "FAIL";
        case UnitOutcome::Error:
            // Error breaks out of the switch, so it and any value outside the three enumerators
            // return "ERROR".
            break;
    }
    return "ERROR";
}

bool ParseUnitOutcome(const std::string& name, UnitOutcome* outcome) {
    // Compares against UnitOutcomeName, so parsing and naming stay in step; the match is exact and
    // case-sensitive, and *outcome is left unchanged on false.
    for (UnitOutcome candidate : {UnitOutcome::Pass, UnitOutcome::Fail, UnitOutcome::Error}) {
        if (name == UnitOutcomeName(candidate)) {
            *outcome = candidate;
            return true;
        }
    }
    return false;
}

std::string NewRecordId() {
    // One generator per thread, seeded from the system's random source: the workers make ids at
    // once, and two stations must never make the same one.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        // The clock too, where a system's random source is weak.
        auto ticks = static_cast<unsigned>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        // Six draws of the random source plus the clock's ticks seed the engine; the lambda runs
        // once on each thread, on its first call.
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), ticks};
        return std::mt19937_64(seed);
    }());
    char text[33];
    // Each 64-bit draw is zero-padded to 16 hex digits, so the id is always 32 characters, and
    // text holds them plus the terminator.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

std::string UtcMillisecondTimestamp() {
    using namespace std::chrono;
    system_clock::time_point now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    // Taken from the same time point as seconds, so the seconds and the milliseconds agree.
    long millis =
        static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[40];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // strftime writes the 19 characters of date and time, and the three-digit milliseconds follow
    // them: 250 ms gives ".250Z".
    std::snprintf(text + length, sizeof text - length, ".%03ldZ", millis);
    return text;
}
