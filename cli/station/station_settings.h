#pragma once
// Everything a station run is given: its fixture, where its records go, and how each unit's
// check-up runs.
#include <string>
#include <vector>

#include "cli/checkup/checkup_limits.h"
#include "cli/station/station_slots.h"

struct StationSettings {
    std::string station;       // its name in the records (default: the computer's name)
    std::string operatorName;  // who runs it (default: the login name)
    std::vector<StationSlot> slots;
    std::string database;      // the SQLite file
    std::string serverUrl;     // a PostgreSQL server as well; empty for none
    std::string limitsPath;    // empty: the default limits
    CheckupLimits limits;      // read from it, for the records of units that wrote no report
    std::string labelsPath;    // "-" standard input, a file, or empty: labels are made up
    bool labelsGiven = false;  // units wait for a label (--labels, or the simulated fixture)
    std::string labelSource;   // what the records say of where labels came from
    int units = 0;             // end after this many units; 0: run until stopped
    int scratchSlot = 0;       // the check-up's --slot
    int librarySize = -1;      // the check-up's --library
    std::string baud = "57600";
    std::string password;
    std::string program;         // the quorvel-cli to start for each unit
    std::string reportsFolder;   // each unit's report is kept here, by record id; empty: not kept
    int probeMs = 1000;          // how often a slot is asked whether a unit answers (or still does)
    int unitTimeoutMs = 600000;  // a check-up that runs longer is ended (ERROR)
    int outboxRetryMs = 2000;    // how often the outbox tries an absent server again
};

// The name of this computer, and of the user who runs the program.
std::string ComputerName();
std::string LoginName();
