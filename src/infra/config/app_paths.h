#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::infra::config {

// A development tree holds the web UI's manifest and this folder (the backend).
inline constexpr std::string_view kWebManifestName = "package.json";
inline constexpr std::string_view kNativeProjectFolder = "src";
inline constexpr std::string_view kAppIdentifier = "com.velmora.ai";
inline constexpr std::string_view kLocalFolder = ".local";
inline constexpr std::string_view kDatabaseFileName = "app.db";
inline constexpr std::string_view kSecretFolderName = "secrets";

// The development tree containing `start` or one of its ancestors, nearest first.
std::optional<std::filesystem::path> find_dev_project_root_from(std::filesystem::path const& start);
std::optional<std::filesystem::path> find_dev_project_root_from_exe();
std::optional<std::filesystem::path> current_executable_path();

// The application root: the development tree of the executable, else the
// current folder when it is (or is the backend folder of) a development tree,
// else the per-user data folder.
std::filesystem::path app_root_dir();
std::filesystem::path app_root_for(std::optional<std::filesystem::path> const& executable, std::filesystem::path const& current_dir);

// $XDG_DATA_HOME/com.velmora.ai, else ~/.local/share/com.velmora.ai; with
// neither variable usable, the relative path "com.velmora.ai".
std::filesystem::path packaged_app_data_dir();

std::filesystem::path resolve_app_relative_path(std::filesystem::path const& path);
std::filesystem::path local_dir();

// `app.db` in `.local` under the application root. Cannot fail.
std::filesystem::path default_database_path();
std::filesystem::path default_database_path(std::filesystem::path const& app_root);

// The file secret store's folder: beside the database, never inside it.
std::filesystem::path secrets_dir_for(std::filesystem::path const& database_path);

// Installed layout: <prefix>/bin/velmora-ai with resources in
// <prefix>/share/velmora-ai (the first of these that holds `name`).
std::optional<std::filesystem::path> find_packaged_resource(std::string_view name);

} // namespace velmora::infra::config
