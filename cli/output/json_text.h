#pragma once
// JSON written by the console: compact for a result, indented for a file. Bytes that are not
// UTF-8 (a file name on Linux may hold any) become U+FFFD instead of ending the run.
#include <nlohmann/json.hpp>
#include <string>

inline std::string JsonText(const nlohmann::ordered_json& json, int indent = -1) {
    return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
