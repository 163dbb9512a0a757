#pragma once
// A run's action with its values read and checked: everything that can be wrong with the command
// line or the input files is found here, before the port is touched.
#include <string>
#include <vector>

#include "capture/code_names.h"
#include "cli/action_table.h"
#include "cli/campaign/campaign_request.h"
#include "cli/checkup/checkup_limits.h"
#include "cli/cli_options.h"
#include "cli/library/backup_manifest.h"
#include "cli/library/slot_range.h"
#include "cli/module_session.h"
#include "cli/simulated_module.h"
#include "cli/records/records_action.h"
#include "cli/station/station_settings.h"
#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"

struct CliRequest {
    const CliAction* action = nullptr;
    ActionNeeds needs = NEEDS_LOGIN;  // the row's, or none with its withoutModule option
    // The port, its rate and the password; --simulate names the port once the module runs.
    SessionSettings session;
    bool simulate = false;
    bool trace = false;
    bool json = false;  // --json: the tap's and the listener's lines too
    int slot = -1;
    int baudCode = 0;                      // set-baud
    int finger = 1;                        // --simulate
    int captureMs = SIMULATED_CAPTURE_MS;  // --simulate: --capture-time
    bool autoBaud = false;                 // --baud auto
    bool quiet = false;
    int threshold = MATCH_SCORE_THRESHOLD;  // verify, compare
    std::string outPath;                    // enroll-template, capture-template, image
    std::string rawPath;                    // image
    TemplateStore first{};                  // compare
    TemplateStore second{};
    std::vector<std::string> files;  // compare
    SlotRange slots;                 // list, backup, restore
    std::string folder;              // backup, restore; checkup: the report folder
    bool force = false;              // backup, restore
    bool resume = false;             // backup
    int librarySize = -1;            // identify, checkup: --library; -1: find it
    BackupManifest restoreManifest;  // restore: the backup's manifest
    bool cancelled = false;  // the operator answered no: nothing is done, and it is no misuse
    std::vector<BackupTemplate> restoreTemplates;  // restore: within --slots, read and checked
    std::string capturePath;                       // --pcap
    std::vector<CodeName> codeNames = SimulatorCodeNames();  // --codes, or the simulator's
    std::string linkPath;                                    // tap
    PortChoice hostRx;                                       // sniff: hears the host's TX
    PortChoice moduleRx;                                     // sniff: hears the module's TX
    CampaignRequest campaign;                                // campaign
    CheckupLimits limits = DefaultCheckupLimits();  // checkup: --limits
    StationSettings station;                        // station
    RecordsRequest records;                         // records
};

// Reads the options into request (all but the port of --simulate, which exists only once the
// simulated module runs): the connection, then the action's own values by its row's reader.
// false with a message that names the problem and the fix.
bool ReadCliRequest(const CliOptions& options, CliRequest* request, std::string* error);

// The readers of the actions' own values, named by their rows in the action table. Each is called
// after the connection options are read, and is false with a message.
bool ReadSlotValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadVerifyValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadIdentifyValues(const CliOptions& options, CliRequest* request, std::string* error);
// Asks the operator unless --yes is given; an answer of no sets request->cancelled.
bool ReadEraseValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadSetBaudValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadOutValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadCompareValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadImageValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadListValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadBackupValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadRestoreValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadCheckupValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadTapValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadSniffValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadCampaignValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadStationValues(const CliOptions& options, CliRequest* request, std::string* error);
bool ReadRecordsValues(const CliOptions& options, CliRequest* request, std::string* error);

// Reads a slot number, 0..65535. false with a message.
bool ParseSlot(const std::string& text, int* slot, std::string* error);
// Reads FROM-TO or N, within 0..65535, FROM not above TO. false with a message.
bool ParseSlotRange(const std::string& text, SlotRange* range, std::string* error);
// Reads a password: 8 hex digits, or 4 characters taken as they are. false with a message.
bool ParsePassword(const std::string& text, unsigned char* password, std::string* error);
// Reads a baud rate: a positive decimal number. false with a message.
bool ParseBaudRate(const std::string& text, int* baudRate, std::string* error);
