#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The command table as data, for the web UI's client and its tests.
namespace velmora::api {

// One object per command in table order: `name`, `argument` (the key it
// reads, or null), `kind`, and `payloadKeys` (each `key` with `required`;
// null when the command takes no payload).
nlohmann::ordered_json command_table_json();
// As committed beside the web UI: two-space indent and a final line feed.
std::string command_table_document();

} // namespace velmora::api
