#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/task.h"
#include "products/task_form.h"

// File names of saved task results, shared by the local and cloud roads.
namespace velmora::core::cloud_artifacts {

inline constexpr std::string_view kDefaultBaseName = "output";
inline constexpr std::string_view kBaseNamePlaceholder = "{baseName}";
// The longest file name most file systems accept, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// "{base}.{extension}" at position 0, "{base}_{position}.{extension}" after;
// the base is `custom_base_name` made one safe file name, else the product's
// template over the stem of the task's input file, with "/" and "\" made "_";
// the base is cut at a character boundary so the name fits kMaxFileNameBytes.
std::string build_output_stem(
    Task const& task, std::optional<products::OutputPolicy> const& policy, std::uint64_t position, std::string_view extension);

// The final component without its last extension; none when blank.
std::optional<std::string> file_stem_from_path(std::string_view path);

// Lower-case extension of input `image`; none when it has none.
std::optional<std::string> extension_from_input_image(Task const& task);

// From the artifact's `contentType`, else from the URL's last segment.
std::string extension_from_url_or_artifact(nlohmann::json const& artifact, std::string_view url);

// `folder`/`file_name`, or the first "{stem}_{n}.{ext}" in it that does not
// exist. Only a hint: writers that race must claim the name exclusively.
std::filesystem::path resolve_non_conflicting_path(std::filesystem::path const& folder, std::string_view file_name);

// The n-th candidate name of `file_name` (n = 0 is the name itself).
std::string numbered_file_name(std::string_view file_name, std::uint64_t n);

// The task's primary input file, trimmed; none when no key names one.
std::optional<std::string> materialize_primary_file_path(Task const& task);

} // namespace velmora::core::cloud_artifacts
