#pragma once
// The station's and the records' command lines read into their settings: every value checked
// before anything is opened, each bad one with a message that names it and the fix. The parser
// hands over the values as text.
#include <string>
#include <vector>

#include "cli/records/records_action.h"
#include "cli/station/station_settings.h"

struct StationOptionTexts {
    std::vector<std::string> ports;
    std::string slot;  // empty: not given
    std::string units;
    std::string labels;
    std::string limits;
    std::string records;
    std::string db;
    std::string station;
    std::string operatorName;
    std::string reports;
    std::string library;
    std::string baud = "57600";
    std::string password;
    bool simulate = false;
};

// false with a message. On success the station's defaults are filled in as far as they are
// known here (the file's name from the station's).
bool ReadStationSettings(const StationOptionTexts& texts, StationSettings* settings,
                         std::string* error);

struct RecordsOptionTexts {
    std::vector<std::string> words;  // yield | export | summary | import FILE.db
    std::string db;
    std::string since;
    std::string until;
    std::string format;
    std::string out;
};

bool ReadRecordsRequest(const RecordsOptionTexts& texts, RecordsRequest* request,
                        std::string* error);
