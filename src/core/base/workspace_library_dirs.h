#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core::workspace_library_dirs {

enum class LibraryKind { Products, Models, Assets, Scenes };

inline constexpr std::string_view kDefaultLocale = "zh-CN";

// Maps any stored or typed locale text onto one of the seven locale codes.
std::string normalize_app_locale(std::optional<std::string_view> locale);
bool uses_english_library_names(std::string_view locale_code);

std::string library_folder_name(LibraryKind kind, std::optional<std::string_view> locale);
std::string product_base_image_file_name(std::optional<std::string_view> locale, std::string_view extension);
std::string product_base_image_backup_file_name(
    std::optional<std::string_view> locale, std::uint64_t number, std::optional<std::string_view> extension);
bool is_product_base_image_file_name(std::filesystem::path const& path);

std::string normalize_path_key(std::filesystem::path const& path);
// Whether `candidate` is a library folder of `kind` (any locale's name) or lies
// below one. "." and ".." components are resolved lexically first so that a
// path cannot climb out of a library folder and still count as inside it.
bool is_path_under_library(std::filesystem::path const& workspace, LibraryKind kind, std::filesystem::path const& candidate);

} // namespace velmora::core::workspace_library_dirs
