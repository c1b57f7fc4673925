#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

// Unpacks downloaded archives: ZIP with libzip, 7z through seven_zip. Nothing
// is ever written outside the target folder.
namespace velmora::infra::archive {

enum class ArchiveFormat { Zip, SevenZip };

// By the file name's extension: "zip" or "7z" in either case.
[[nodiscard]] core::AppResult<void> extract_archive_file(std::filesystem::path const& archive, std::filesystem::path const& target);
[[nodiscard]] core::AppResult<void> extract_archive_bytes(
    std::string_view bytes, ArchiveFormat format, std::filesystem::path const& target);

// "7z" when the address's path (before any "?") ends in .7z, else "zip".
std::string download_archive_extension_from_url(std::string_view url);

} // namespace velmora::infra::archive
