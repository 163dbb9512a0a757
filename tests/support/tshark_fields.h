#pragma once
// Wireshark's tshark with the dissector (capture/quorvel.lua) on a capture, run as an operator
// runs it: as root, it runs as the machine's test user (quorvel-test, else nobody), the capture
// on its standard input and the dissector copied into a folder that user can read.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// One row of tshark's fields, by field name: one per record of the capture.
using TsharkRow = std::map<std::string, std::string>;

// The rows of the fields asked for; folder is the test's own (the dissector and tshark's errors
// go into it). A tshark that fails fails the test.
inline std::vector<TsharkRow> RunTshark(const std::string& dissector, const std::string& folder,
                                        const std::string& capture,
                                        const std::vector<std::string>& fields) {
    std::string shared = folder + "/wireshark";
    std::string copy = shared + "/quorvel.lua";
    std::string errors = folder + "/tshark.err";
    std::filesystem::create_directories(shared);
    std::filesystem::copy_file(dissector, copy, std::filesystem::copy_options::overwrite_existing);
    chmod(folder.c_str(), 0755);
    chmod(shared.c_str(), 0755);
    chmod(copy.c_str(), 0644);
    std::string command;
    if (geteuid() == 0) {
        const char* user = getpwnam("quorvel-test") ? "quorvel-test" : "nobody";
        command = std::string("runuser -u ") + user + " -- ";
    }
    command += "tshark -n -X lua_script:" + copy + " -r - -T fields -E separator=/t";
    for (const std::string& field : fields)
        command += " -e " + field;
    command += " < " + capture + " 2>" + errors;
    std::vector<TsharkRow> rows;
    std::FILE* output = popen(command.c_str(), "r");
    if (!output) {
        ADD_FAILURE() << "cannot run " << command;
        return rows;
    }
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, output)) > 0;)
        text.append(chunk, n);
    int status = pclose(output);
    std::stringstream said;
    said << std::ifstream(errors).rdbuf();
    EXPECT_EQ(status, 0) << "tshark failed (scripts/setup-machine installs it): " << said.str();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        TsharkRow row;
        std::istringstream values(line);
        std::string value;
        for (const std::string& field : fields) {
            std::getline(values, value, '\t');
            row[field] = value;
            value.clear();
        }
        rows.push_back(row);
    }
    return rows;
}
