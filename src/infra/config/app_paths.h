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

// The development tree containing `start` or one of its ancestors, nearest first.
std::optional<std::filesystem::path> find_dev_project_root_from(std::filesystem::path const& start);
std::optional<std::filesystem::path> find_dev_project_root_from_exe();
std::optional<std::filesystem::path> current_executable_path();

// The application root: the development tree of the executable, else the
// current folder when it is (or is the backend folder of) a development tree,
// else the per-user data folder.
std::filesystem::path app_root_dir();
std::filesystem::path app_root_for(std::optional<std::filesystem::path> const& executable,
                                   std::filesystem::path const& current_dir);

// $XDG_DATA_HOME/com.velmora.ai, else ~/.local/share/com.velmora.ai; with
// neither variable usable, the relative path "com.velmora.ai".
std::filesystem::path packaged_app_data_dir();

std::filesystem::path resolve_app_relative_path(std::filesystem::path const& path);
std::filesystem::path local_dir();

enum class Override { No, Yes };

// Loads the development tree's .env, or, for an installed build, the packaged
// app.env and then the per-user .env (the latter overriding).
void load_dotenv_files();
void load_env_file(std::filesystem::path const& path, Override override_existing);

} // namespace velmora::infra::config
