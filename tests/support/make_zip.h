#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::testing {

// A ZIP at `archive` holding `entries` (name -> content) as named, "../"
// and absolute names included; a content {"link": target} makes a symlink
// entry, {"zeros": count} that many zero bytes, deflated. `declared_sizes`
// (name -> size) overwrites the expanded size both headers of an entry
// declare, so that it lies.
void make_zip(
    std::filesystem::path const& archive, nlohmann::json const& entries, std::map<std::string, std::uint32_t> const& declared_sizes = {});

} // namespace velmora::testing
