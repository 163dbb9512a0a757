#pragma once
// What one run of quorvel-cli ends with: the exit code, one line that says what happened (or what
// went wrong and how to fix it), and the facts a script may want, each -1 or empty when the run
// has none.
#include <string>
#include <vector>

#include "cli/ports/serial_ports.h"

struct ActionResult {
    int exitCode = 0;
    std::string message;
    int slot = -1;                   // the slot enrolled, verified, identified or deleted
    int score = -1;                  // the module's match score
    int match = -1;                  // 1 match, 0 no match
    int threshold = -1;              // the least score that was a match
    int confirmationCode = -1;       // the module's code of a refused command
    int passwordCandidate = -1;      // 0..2 the candidate accepted, 3 the password given
    std::string file;                // the file written
    std::string rawFile;             // the packed image written
    std::vector<std::string> files;  // the files read (compare)
    std::string folder;              // the backup or report folder
    bool hasSlots = false;           // list, backup, restore: slots below is the list
    std::vector<int> slots;          // the occupied, saved or restored slots
    bool hasUnreadable = false;      // list, backup, restore: unreadable below is the list
    std::vector<int> unreadable;     // slots whose answer was neither a template nor empty
    std::vector<int> pastEnd;        // list, restore: slots asked for that lie past the end
    int librarySize = -1;            // the pages the module's library answered for
    std::string librarySizeFrom;     // "module": as it tells; "search": its end searched for
    std::string doneNote;            // what a run stopped half-way had done: said on Ctrl-C
    bool refusedToAct = false;       // the console declined to act: said on standard error
    std::string port;                // the port used
    int baudRate = -1;               // its rate
    long durationMs = -1;            // the run from start to result
    long loginMs = -1;               // the port's opening and the login
    std::string dataJson;            // an action's own JSON object (records: the yields)
    bool hasPorts = false;           // ports: the list below
    std::vector<SerialPortInfo> ports;
};
