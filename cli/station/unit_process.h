#pragma once
// A station runs each unit's check-up as a quorvel-cli process of its own: the link to the module
// is one per process, so each worker's port, login and time-outs stay its own, and a driver that
// hangs on a pulled adapter holds up one slot, never the station.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct UnitProcess {
    std::vector<std::string> arguments;  // the program first
    std::string outputPath;              // its standard output goes to this file (made 0600)
    // Called with each line the process writes to its standard error, on the caller's thread.
    std::function<void(const std::string&)> onErrorLine;
    std::vector<std::string> environment;     // NAME=VALUE added to the program's own environment
    int timeoutMs = 0;                        // 0: no limit
    const std::atomic<bool>* stop = nullptr;  // when it turns true the process is ended
};

enum { UNIT_PROCESS_TIMED_OUT = -2, UNIT_PROCESS_STOPPED = -3 };

// Runs the process to its end. Its exit code; UNIT_PROCESS_TIMED_OUT or UNIT_PROCESS_STOPPED when
// it was ended for that; -1 with a message when it could not be started.
int RunUnitProcess(const UnitProcess& process, std::string* error);

// The path of this program, to start it again.
std::string OwnProgramPath();
