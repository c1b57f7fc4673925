#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace velmora::infra::config {

inline constexpr std::uint16_t kDefaultComfyUiPort = 18188;
inline constexpr std::uint16_t kLegacyComfyUiPort = 8188;
inline constexpr std::string_view kDefaultComfyUiHost = "127.0.0.1";
inline constexpr std::string_view kDevCloudApiBaseUrl = "http://127.0.0.1:3001/api";
inline constexpr std::string_view kConfigFileName = "app_config.json";

inline constexpr std::string_view kErrorResolveConfigDir = "failed to resolve config directory";
inline constexpr std::string_view kErrorReadConfig = "failed to read app config: {}";
inline constexpr std::string_view kErrorParseConfig = "failed to parse app config: {}";

struct SchedulerConfig {
    std::uint64_t max_concurrency = 5;
    bool operator==(SchedulerConfig const&) const = default;
};

struct RuntimeConfig {
    bool autostart_comfyui = true;
    bool auto_restart_on_unhealthy = true;
    std::string runtime_root = ".local/runtime";
    std::string data_root = ".local/data";
    std::string required_runtime_version = "0.1.0";
    std::string env_name = "comfyui-default";
    std::optional<std::string> comfyui_version = "0.17.0";
    std::optional<std::string> bundle_source;
    std::string comfyui_host = std::string(kDefaultComfyUiHost);
    std::uint16_t comfyui_port = kDefaultComfyUiPort;
    std::uint64_t healthcheck_interval_ms = 1000;
    std::uint64_t monitor_interval_ms = 5000;
    std::uint64_t startup_timeout_ms = 30000;
    std::uint32_t startup_retry_attempts = 3;
    std::uint64_t startup_retry_backoff_ms = 1500;
    std::uint64_t restart_cooldown_ms = 8000;
    std::optional<std::string> python_path;
    std::optional<std::string> comfyui_main_path;
    std::optional<std::string> comfyui_working_dir;

    // Reads COMFYUI_PORT for the port.
    static RuntimeConfig defaults();
    std::filesystem::path default_python_path() const;
    std::filesystem::path default_comfyui_main_path() const;
    bool operator==(RuntimeConfig const&) const = default;
};

struct InstallerConfig {
    std::optional<std::string> pip_index_url;
    std::vector<std::string> pip_extra_index_urls;
    std::vector<std::string> pip_trusted_hosts;
    std::uint32_t download_retry_attempts = 2;
    std::uint64_t download_retry_backoff_ms = 800;
    std::string download_temp_extension = "part";

    static InstallerConfig defaults() { return {}; }
    static bool uses_domestic_pip_mirror();
    bool operator==(InstallerConfig const&) const = default;
};

struct AppConfig {
    SchedulerConfig scheduler;
    RuntimeConfig runtime;
    InstallerConfig installer;
    std::string comfyui_base_url;
    std::uint64_t comfyui_poll_interval_ms = 1500;
    std::uint64_t comfyui_timeout_ms = 600000;
    std::string cloud_api_base_url;
    // The vendor's website (account, support pages); empty when there is none.
    std::string website_base_url;
    std::uint64_t cloud_task_poll_interval_ms = 1000;
    std::uint64_t cloud_task_timeout_ms = 20000;

    // Defaults of every key; reads COMFYUI_PORT, COMFYUI_BASE_URL,
    // CLOUD_API_BASE_URL and WEBSITE_BASE_URL now.
    static AppConfig defaults();
    // app_config.json beside the application database, then the environment.
    static core::AppResult<AppConfig> load();
    static core::AppResult<AppConfig> load_for_database_path(std::filesystem::path const& database_path);
    // Decodes the text of app_config.json (missing keys take the defaults).
    static core::AppResult<AppConfig> parse(std::string_view text);
    bool operator==(AppConfig const&) const = default;
};

std::optional<std::uint16_t> resolve_comfyui_port_from_env();
std::string resolve_comfyui_base_url(std::string_view host, std::uint16_t port);

} // namespace velmora::infra::config
