#pragma once

#include <filesystem>

#include "core/base/error.h"
#include "infra/archive/extraction_limits.h"
#include "infra/child_process.h"

namespace velmora::infra::seven_zip {

// Whether the file exists, has at least six bytes and starts with the 7z
// signature.
[[nodiscard]] core::AppResult<void> validate_7z_archive(std::filesystem::path const& archive);

// Checks the archive and unpacks it with the 7zz beside the running program.
// The sizes the archive lists are checked before the tool runs; the bytes
// below the target are measured while it runs, and the tool is stopped once
// they pass the listed sum or the limit.
[[nodiscard]] core::AppResult<void> extract_7z_file(
    std::filesystem::path const& archive, std::filesystem::path const& target, archive::ExtractionLimits const& limits);
// As extract_7z_file with the given tool.
[[nodiscard]] core::AppResult<void> extract_7z_file_with(std::filesystem::path const& tool, std::filesystem::path const& archive,
    std::filesystem::path const& target, archive::ExtractionLimits const& limits);

// The sum of the sizes the archive lists, refused over the limits.
[[nodiscard]] core::AppResult<std::uint64_t> checked_expanded_size(
    std::filesystem::path const& archive, archive::ExtractionLimits const& limits);

// The "-o" argument: relative to the archive's folder when the target lies in
// it (compared by components, as written), else the target with links resolved.
std::string output_option(std::filesystem::path const& archive_folder, std::filesystem::path const& target);

std::string format_7z_error(child_process::Finished const& run, std::filesystem::path const& archive, std::filesystem::path const& target);

} // namespace velmora::infra::seven_zip
