/*
 * Builds the application's settings from app_config.json and the environment. Loading takes the
 * file laid over the defaults, or the defaults alone when there is no file, and passes the result
 * through one shared step that retires the legacy ComfyUI address and applies COMFYUI_PORT and
 * COMFYUI_BASE_URL. Those two variables therefore win over the file, whereas CLOUD_API_BASE_URL
 * and WEBSITE_BASE_URL only feed the defaults and lose to a key in the file.
 */
#include "infra/config/app_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/config/app_paths.h"
#include "infra/json/strict_json.h"
#include "infra/pip_mirror.h"

namespace velmora::infra::config {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

// Unset and not valid UTF-8 look the same to callers; a variable set to nothing comes back as an
// empty string, not as none.
std::optional<std::string> env_text(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || !core::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> comfyui_base_url_from_env()
{
    auto value = env_text("COMFYUI_BASE_URL");
    if (!value)
        return std::nullopt;
    auto trimmed = core::trim_unicode(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

bool is_legacy_loopback_url(std::string_view url)
{
    // Both addresses are 21 characters long (7 + 9 + 5), so the size test is a cheap first filter;
    // a trailing slash makes 22 and does not match.
    return url.size() == 21
        && (core::equals_ignoring_ascii_case(url, "http://127.0.0.1:8188")
            || core::equals_ignoring_ascii_case(url, "http://localhost:8188"));
}

void apply_environment_and_fixups(AppConfig& config)
{
    // Runs before COMFYUI_PORT is applied, so a port of 8188 given there survives instead of being
    // moved to 18188. Port and address must both be the old ones; a custom address keeps its port.
    if (config.runtime.comfyui_port == kLegacyComfyUiPort && is_legacy_loopback_url(config.comfyui_base_url)) {
        config.runtime.comfyui_port = kDefaultComfyUiPort;
        config.comfyui_base_url = resolve_comfyui_base_url(config.runtime.comfyui_host, kDefaultComfyUiPort);
    }
    auto env_port = resolve_comfyui_port_from_env();
    if (env_port)
        config.runtime.comfyui_port = *env_port;
    // A full URL wins; a port alone rebuilds the address from the configured host, replacing the
    // one in the file; with neither, the address stays.
    if (auto url = comfyui_base_url_from_env())
        config.comfyui_base_url = *url;
    else if (env_port)
        config.comfyui_base_url = resolve_comfyui_base_url(config.runtime.comfyui_host, *env_port);

    auto& installer = config.installer;
    // A setting that only repeats the built-in mirror is turned back into "not set"; the host list
    // is cleared only when the built-in host is its sole entry.
    if (installer.pip_index_url && core::trim_unicode(*installer.pip_index_url) == pip_mirror::kBuiltinIndexUrl)
        installer.pip_index_url.reset();
    if (installer.pip_trusted_hosts.size() == 1 && core::trim_unicode(installer.pip_trusted_hosts.front()) == pip_mirror::kBuiltinHost)
        installer.pip_trusted_hosts.clear();
}

} // namespace

std::optional<std::uint16_t> resolve_comfyui_port_from_env()
{
    auto value = env_text("COMFYUI_PORT");
    if (!value)
        return std::nullopt;
    auto number = core::parse_unsigned_decimal(core::trim_unicode(*value));
    // Checked before the cast, which would wrap 65536 to 0.
    if (!number || *number > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

std::string resolve_comfyui_base_url(std::string_view host, std::uint16_t port)
{
    if (auto url = comfyui_base_url_from_env())
        return *url;
    return fmt::format("http://{}:{}", core::trim_unicode(host), port);
}

RuntimeConfig RuntimeConfig::defaults()
{
    RuntimeConfig config;
    config.comfyui_port = resolve_comfyui_port_from_env().value_or(kDefaultComfyUiPort);
    return config;
}

fs::path RuntimeConfig::default_python_path() const
{
    return resolve_app_relative_path(runtime_root) / "envs" / env_name / "bin" / "python";
}

fs::path RuntimeConfig::default_comfyui_main_path() const { return resolve_app_relative_path(runtime_root) / "comfyui" / "main.py"; }

bool InstallerConfig::uses_domestic_pip_mirror() { return pip_mirror::uses_domestic_pip_mirror(); }

AppConfig AppConfig::defaults()
{
    AppConfig config;
    auto port = resolve_comfyui_port_from_env().value_or(kDefaultComfyUiPort);
    config.runtime = RuntimeConfig::defaults();
    config.comfyui_base_url = resolve_comfyui_base_url(kDefaultComfyUiHost, port);
    config.cloud_api_base_url = env_text("CLOUD_API_BASE_URL").value_or(std::string(kDevCloudApiBaseUrl));
    config.website_base_url = env_text("WEBSITE_BASE_URL").value_or("");
    return config;
}

AppResult<AppConfig> AppConfig::parse(std::string_view text)
{
    auto root = TRY(json::parse(text));
    return json::read_record_over_defaults<AppConfig>(root);
}

AppResult<AppConfig> AppConfig::load_for_database_path(fs::path const& database_path)
{
    auto folder = database_path.parent_path();
    if (folder.empty())
        return core::app_error(std::string(kErrorResolveConfigDir));
    auto file = folder / kConfigFileName;

    AppConfig config;
    std::error_code status_error;
    auto status = fs::status(file, status_error);
    // A failed status query counts as "no file" and yields the defaults, not an error.
    if (status_error || !fs::exists(status)) {
        config = AppConfig::defaults();
    } else {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream buffer;
        // On Linux a directory can be opened for reading, so it is ruled out before the stream is
        // tested.
        if (fs::is_directory(status))
            return core::format_error(kErrorReadConfig, std::make_error_code(std::errc::is_a_directory).message());
        if (!in)
            return core::format_error(kErrorReadConfig, std::error_code(errno, std::generic_category()).message());
        buffer << in.rdbuf();
        auto text = buffer.str();
        if (!core::is_valid_utf8(text))
            return core::format_error(kErrorReadConfig, "stream did not contain valid UTF-8");
        auto parsed = parse(text);
        if (!parsed)
            return core::format_error(kErrorParseConfig, parsed.error().message);
        config = std::move(*parsed);
    }
    apply_environment_and_fixups(config);
    return config;
}

AppResult<AppConfig> AppConfig::load() { return load_for_database_path(default_database_path()); }

} // namespace velmora::infra::config
