#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/archive/extraction_limits.h"

// Unpacks downloaded archives: ZIP with libzip, 7z through seven_zip. Nothing
// is ever written outside the target folder, and no more than the limits
// allow inside it.
namespace velmora::infra::archive {

enum class ArchiveFormat { Zip, SevenZip };

// By the file name's extension: "zip" or "7z" in either case.
[[nodiscard]] core::AppResult<void> extract_archive_file(
    std::filesystem::path const& archive, std::filesystem::path const& target, ExtractionLimits const& limits);
[[nodiscard]] core::AppResult<void> extract_archive_bytes(
    std::string_view bytes, ArchiveFormat format, std::filesystem::path const& target, ExtractionLimits const& limits);

// The sum of the sizes the entries declare, refused over the limits; by the
// file name's extension as extract_archive_file.
[[nodiscard]] core::AppResult<std::uint64_t> checked_expanded_size(std::filesystem::path const& archive, ExtractionLimits const& limits);

// "7z" when the address's path (before any "?") ends in .7z, else "zip".
std::string download_archive_extension_from_url(std::string_view url);

} // namespace velmora::infra::archive
