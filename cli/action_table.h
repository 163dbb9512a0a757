#pragma once
// The actions of quorvel-cli, one row each: its name and summary, its own options, what it needs
// of the module, whether it runs on the operation worker, and the functions that read its values
// and run it. The help, the option parser, the reading of the request and the dispatch all come
// from this table; the man page is held to it by the tests.
#include <string>
#include <vector>

struct ActionResult;
struct CliOptions;
struct CliRequest;

enum ActionOptionKind {
    OPTION_VALUE,   // --name VALUE
    OPTION_FLAG,    // --name
    ARGUMENT_ONE,   // one value after the action, without a name
    ARGUMENT_LIST,  // the values after the action, as many as given: CliOptions::arguments
};

struct ActionOption {
    ActionOptionKind kind;
    const char* name;      // "--slot"; an argument's name ("folder") shows only in the help
    const char* typeName;  // the value's shape in the help: "N", "FILE", ...; "" for a flag
    const char* help;
};

enum ActionNeeds {
    NEEDS_NO_MODULE,  // nothing is opened, and no connection option is read
    NEEDS_PORT,       // the module's port, which the action opens itself: no login
    NEEDS_LOGIN,      // a port that is open and logged in
};

enum ActionWorker { NO_WORKER, ON_WORKER };

struct CliAction {
    const char* name;
    const char* summary;  // its line in quorvel-cli --help
    std::vector<ActionOption> options;
    ActionNeeds needs;
    ActionWorker worker;  // a finger flow, run by the operation runner's worker
    // What a run stopped before its end adds to "ACTION was left undone".
    const char* leftUndone;
    // Reads and checks the action's own values into the request, before the port is touched;
    // false with a message. Null for an action without values.
    bool (*read)(const CliOptions& options, CliRequest* request, std::string* error);
    void (*run)(const CliRequest& request, ActionResult* result);
};

// The actions, in the order the help lists them.
const std::vector<CliAction>& CliActions();
// The action of that name, or null.
const CliAction* FindCliAction(const std::string& name);
