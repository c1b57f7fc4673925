/*
 * Describes the application's settings as nested plain structs, each paired with a table that maps
 * JSON keys to fields and their readers. Member initialisers give the fixed defaults, while
 * defaults() of RuntimeConfig and AppConfig adds what depends on the environment, so a bare
 * AppConfig has empty base URLs. load() goes the whole way: it finds the folder, decodes the file
 * with parse() and lets the ComfyUI variables override the result, a step that parse() leaves out.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::infra::config {

// When a file holds kLegacyComfyUiPort together with its loopback address, loading switches to
// this port and resolves the address again.
inline constexpr std::uint16_t kDefaultComfyUiPort = 18188;
inline constexpr std::uint16_t kLegacyComfyUiPort = 8188;
inline constexpr std::string_view kDefaultComfyUiHost = "127.0.0.1";
// Used when CLOUD_API_BASE_URL is unset and the file has no cloud_api_base_url.
inline constexpr std::string_view kDevCloudApiBaseUrl = "http://127.0.0.1:3001/api";
inline constexpr std::string_view kConfigFileName = "app_config.json";

inline constexpr std::string_view kErrorResolveConfigDir = "failed to resolve config directory";
// Also covers content that is not valid UTF-8; text that is read but cannot be decoded goes to
// kErrorParseConfig.
inline constexpr std::string_view kErrorReadConfig = "failed to read app config: {}";
inline constexpr std::string_view kErrorParseConfig = "failed to parse app config: {}";

// Unlike the runtime and installer sections, this one is not read over defaults: a "scheduler"
// object must name max_concurrency, and 5 applies when the whole section is absent.
struct SchedulerConfig {
    std::uint64_t max_concurrency = 5;
    static constexpr auto kJson = json::json_record("SchedulerConfig", json::RecordLayout::Object,
        json::json_field("max_concurrency", &SchedulerConfig::max_concurrency, json::read_u64, json::Presence::Required));
    bool operator==(SchedulerConfig const&) const = default;
};

// Settings for the locally run ComfyUI. The `_ms` fields are milliseconds; runtime_root may be
// relative, and the path helpers below then take it from the application root.
struct RuntimeConfig {
    bool autostart_comfyui = true;
    bool auto_restart_on_unhealthy = true;
    std::string runtime_root = ".local/runtime";
    std::string data_root = ".local/data";
    std::string required_runtime_version = "0.1.0";
    std::string env_name = "comfyui-default";
    std::optional<std::string> comfyui_version = "0.17.0";
    std::optional<std::string> bundle_source;
    // Host and port are also part of AppConfig::comfyui_base_url. Changing them here does not
    // update that address; loading rebuilds it only for the legacy address or when COMFYUI_PORT is
    // set.
    std::string comfyui_host = std::string(kDefaultComfyUiHost);
    std::uint16_t comfyui_port = kDefaultComfyUiPort;
    std::uint64_t healthcheck_interval_ms = 250;
    std::uint64_t monitor_interval_ms = 5000;
    std::uint64_t startup_timeout_ms = 30000;
    std::uint32_t startup_retry_attempts = 3;
    std::uint64_t startup_retry_backoff_ms = 1500;
    std::uint64_t restart_cooldown_ms = 8000;
    // The default path helpers below do not look at these optional paths, so a caller has to
    // choose between the two.
    std::optional<std::string> python_path;
    std::optional<std::string> comfyui_main_path;
    std::optional<std::string> comfyui_working_dir;

    // Reads COMFYUI_PORT for the port.
    static RuntimeConfig defaults();
    // With the default fields this is "<application
    // root>/.local/runtime/envs/comfyui-default/bin/python"; the path is only composed, not
    // checked for existence.
    std::filesystem::path default_python_path() const;
    std::filesystem::path default_comfyui_main_path() const;
    // Must stay below the fields, since a static member's initialiser can only name members
    // already declared. A new field needs an entry here too, or the file cannot set it.
    static constexpr auto kJson = json::json_record("RuntimeConfig", json::RecordLayout::Object,
        json::json_field("autostart_comfyui", &RuntimeConfig::autostart_comfyui, json::read_bool),
        json::json_field("auto_restart_on_unhealthy", &RuntimeConfig::auto_restart_on_unhealthy, json::read_bool),
        json::json_field("runtime_root", &RuntimeConfig::runtime_root, json::read_string),
        json::json_field("data_root", &RuntimeConfig::data_root, json::read_string),
        json::json_field("required_runtime_version", &RuntimeConfig::required_runtime_version, json::read_string),
        json::json_field("env_name", &RuntimeConfig::env_name, json::read_string),
        json::json_field("comfyui_version", &RuntimeConfig::comfyui_version, json::read_optional_string),
        json::json_field("bundle_source", &RuntimeConfig::bundle_source, json::read_optional_string),
        json::json_field("comfyui_host", &RuntimeConfig::comfyui_host, json::read_string),
        json::json_field("comfyui_port", &RuntimeConfig::comfyui_port, json::read_u16),
        json::json_field("healthcheck_interval_ms", &RuntimeConfig::healthcheck_interval_ms, json::read_u64),
        json::json_field("monitor_interval_ms", &RuntimeConfig::monitor_interval_ms, json::read_u64),
        json::json_field("startup_timeout_ms", &RuntimeConfig::startup_timeout_ms, json::read_u64),
        json::json_field("startup_retry_attempts", &RuntimeConfig::startup_retry_attempts, json::read_u32),
        json::json_field("startup_retry_backoff_ms", &RuntimeConfig::startup_retry_backoff_ms, json::read_u64),
        json::json_field("restart_cooldown_ms", &RuntimeConfig::restart_cooldown_ms, json::read_u64),
        json::json_field("python_path", &RuntimeConfig::python_path, json::read_optional_string),
        json::json_field("comfyui_main_path", &RuntimeConfig::comfyui_main_path, json::read_optional_string),
        json::json_field("comfyui_working_dir", &RuntimeConfig::comfyui_working_dir, json::read_optional_string));
    bool operator==(RuntimeConfig const&) const = default;
};

// Options for pip and downloads. Loading clears an index URL or single trusted host that repeats
// the built-in mirror, so none or an empty list afterwards can also mean that the file named the
// built-in one.
struct InstallerConfig {
    std::optional<std::string> pip_index_url;
    std::vector<std::string> pip_extra_index_urls;
    std::vector<std::string> pip_trusted_hosts;
    std::uint32_t download_retry_attempts = 2;
    std::uint64_t download_retry_backoff_ms = 800;
    std::string download_temp_extension = "part";

    // Reads no environment, unlike the other defaults(): `{}` takes just the member initialisers.
    static InstallerConfig defaults() { return {}; }
    static bool uses_domestic_pip_mirror();
    static constexpr auto kJson = json::json_record("InstallerConfig", json::RecordLayout::Object,
        json::json_field("pip_index_url", &InstallerConfig::pip_index_url, json::read_optional_string),
        json::json_field("pip_extra_index_urls", &InstallerConfig::pip_extra_index_urls, json::read_string_list),
        json::json_field("pip_trusted_hosts", &InstallerConfig::pip_trusted_hosts, json::read_string_list),
        json::json_field("download_retry_attempts", &InstallerConfig::download_retry_attempts, json::read_u32),
        json::json_field("download_retry_backoff_ms", &InstallerConfig::download_retry_backoff_ms, json::read_u64),
        json::json_field("download_temp_extension", &InstallerConfig::download_temp_extension, json::read_string));
    bool operator==(InstallerConfig const&) const = default;
};

struct AppConfig {
    SchedulerConfig scheduler;
    RuntimeConfig runtime;
    InstallerConfig installer;
    std::string comfyui_base_url;
    // The timeout of 600000 ms is ten minutes, room for about 400 waits of 1500 ms.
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
    // Needs a path with a folder part: "/x/app.db" leads to "/x/app_config.json", while a bare
    // "app.db" is an error. A missing file is not an error.
    static core::AppResult<AppConfig> load_for_database_path(std::filesystem::path const& database_path);
    // Decodes the text of app_config.json (missing keys take the defaults).
    static core::AppResult<AppConfig> parse(std::string_view text);
    static constexpr auto kJson = json::json_record("AppConfig", json::RecordLayout::Object,
        json::json_field("scheduler", &AppConfig::scheduler, json::read_record<SchedulerConfig>),
        json::json_field("runtime", &AppConfig::runtime, json::read_record_over_defaults<RuntimeConfig>),
        json::json_field("installer", &AppConfig::installer, json::read_record_over_defaults<InstallerConfig>),
        json::json_field("comfyui_base_url", &AppConfig::comfyui_base_url, json::read_string),
        json::json_field("comfyui_poll_interval_ms", &AppConfig::comfyui_poll_interval_ms, json::read_u64),
        json::json_field("comfyui_timeout_ms", &AppConfig::comfyui_timeout_ms, json::read_u64),
        json::json_field("cloud_api_base_url", &AppConfig::cloud_api_base_url, json::read_string),
        json::json_field("website_base_url", &AppConfig::website_base_url, json::read_string),
        json::json_field("cloud_task_poll_interval_ms", &AppConfig::cloud_task_poll_interval_ms, json::read_u64),
        json::json_field("cloud_task_timeout_ms", &AppConfig::cloud_task_timeout_ms, json::read_u64));
    bool operator==(AppConfig const&) const = default;
};

// None also when the value is not a decimal number or exceeds 65535; a bad value is ignored
// without a report.
std::optional<std::uint16_t> resolve_comfyui_port_from_env();
std::string resolve_comfyui_base_url(std::string_view host, std::uint16_t port);

} // namespace velmora::infra::config
