#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace velmora::testing {

// A ZIP at `archive` holding `entries` (name -> content) as named, "../"
// and absolute names included; a content {"link": target} makes a symlink
// entry.
void make_zip(std::filesystem::path const& archive, nlohmann::json const& entries);

} // namespace velmora::testing
