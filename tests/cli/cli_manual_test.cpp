// The man page's source held to the action table, so that an action or an option added to the
// table and left out of docs/man/quorvel-cli.1.scd fails here, long before the package test reads
// the rendered page against --help.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/action_table.h"

namespace {

// What the page describes: the options of each section and subsection, by the lines that start
// with an option in stars ("*--slot* _N_", "*-h*, *--help*") and are followed by an indented
// description (a line of prose that happens to start with an option is not one).
struct ManualOptions {
    std::set<std::string> global;                           // under OPTIONS
    std::map<std::string, std::set<std::string>> ofAction;  // under ACTIONS, by subsection
};

std::set<std::string> OptionsOnLine(const std::string& line) {
    std::set<std::string> names;
    size_t at = 0;
    while (line.compare(at, 2, "*-") == 0) {
        size_t end = line.find('*', at + 1);
        if (end == std::string::npos)
            break;
        names.insert(line.substr(at + 1, end - at - 1));
        if (line.compare(end + 1, 2, ", ") != 0)
            break;
        at = end + 3;
    }
    return names;
}

ManualOptions ReadManual(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ManualOptions manual;
    std::string section, subsection;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("# ", 0) == 0) {
            section = line.substr(2);
            subsection.clear();
        } else if (line.rfind("## ", 0) == 0 && section == "ACTIONS") {
            subsection = line.substr(3);
            manual.ofAction[subsection];
        } else if (i + 1 < lines.size() && lines[i + 1].rfind("\t", 0) == 0) {
            std::set<std::string> names = OptionsOnLine(line);
            if (section == "OPTIONS")
                manual.global.insert(names.begin(), names.end());
            else if (!subsection.empty())
                manual.ofAction[subsection].insert(names.begin(), names.end());
        }
    }
    return manual;
}

TEST(CliManual, DescribesEveryActionOfTheTableWithItsOptionsAndNoOther) {
    ManualOptions manual = ReadManual(QUORVEL_CLI_MANUAL);
    ASSERT_TRUE(manual.global.count("--port"))
        << "no OPTIONS section read from " << QUORVEL_CLI_MANUAL;
    std::set<std::string> actions;
    for (const CliAction& action : CliActions()) {
        actions.insert(action.name);
        auto described = manual.ofAction.find(action.name);
        if (described == manual.ofAction.end()) {
            ADD_FAILURE() << "add \"## " << action.name
                          << "\" under ACTIONS to docs/man/quorvel-cli.1.scd";
            continue;
        }
        std::set<std::string> own;
        for (const ActionOption& option : action.options) {
            if (option.name[0] != '-')
                continue;  // an argument: the subsection's synopsis names it
            own.insert(option.name);
            EXPECT_TRUE(described->second.count(option.name))
                << "docs/man/quorvel-cli.1.scd: describe " << option.name << " under \"## "
                << action.name << "\"";
        }
        for (const std::string& name : described->second) {
            EXPECT_TRUE(own.count(name) || manual.global.count(name))
                << "docs/man/quorvel-cli.1.scd describes " << name << " under \"## " << action.name
                << "\", which is not an option of " << action.name;
        }
    }
    for (const auto& subsection : manual.ofAction) {
        EXPECT_TRUE(actions.count(subsection.first))
            << "docs/man/quorvel-cli.1.scd: \"## " << subsection.first
            << "\" under ACTIONS is no action of quorvel-cli";
    }
}

}  // namespace
