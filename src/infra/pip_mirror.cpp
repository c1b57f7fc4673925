/*
 * Decides which package index and hosts Python installs use, and hands that decision to pip and
 * uv. Configured values come first and the built-in mirror fills in for them unless environment
 * variables switch it off. Arguments, environment and pip.conf are all built from the same two
 * lookups, so they agree on the index. The configuration file is written only once the managed
 * interpreter exists, because its folder is derived from the interpreter's path.
 */
#include "infra/pip_mirror.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/atomic_file.h"
#include "infra/config/app_config.h"

namespace velmora::infra::pip_mirror {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

// A variable that is unset and one that is not valid UTF-8 look the same to the caller, which then
// tries the next name. An empty value still counts as set.
std::optional<std::string> env_value(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || !core::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

} // namespace

bool uses_domestic_pip_mirror()
{
    auto value = env_value("VITE_APP_I18N_ENABLED");
    if (!value)
        value = env_value("APP_I18N_ENABLED");
    if (!value)
        return true;
    // Blanks and case are ignored, so " True " turns the mirror off. Any other text, including an
    // empty one, leaves it on.
    auto flag = core::ascii_lowercase(core::trim_unicode(*value));
    return !(flag == "1" || flag == "true" || flag == "yes" || flag == "on");
}

std::optional<std::string> effective_index_url(config::InstallerConfig const& installer)
{
    if (installer.pip_index_url) {
        // A blank setting counts as no setting and falls through to the mirror.
        auto const trimmed = core::trim_unicode(*installer.pip_index_url);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    if (uses_domestic_pip_mirror())
        return std::string(kBuiltinIndexUrl);
    return std::nullopt;
}

std::vector<std::string> trusted_hosts(config::InstallerConfig const& installer)
{
    std::vector<std::string> hosts;
    for (auto const& host : installer.pip_trusted_hosts) {
        if (!core::trim_unicode(host).empty())
            hosts.push_back(host);
    }
    if (hosts.empty() && uses_domestic_pip_mirror())
        hosts.emplace_back(kBuiltinHost);
    return hosts;
}

void append_pip_install_args(config::InstallerConfig const& installer, std::vector<std::string>& command)
{
    auto index = effective_index_url(installer);
    if (!index)
        return;
    command.push_back("--index-url");
    command.push_back(*index);
    for (auto& host : trusted_hosts(installer)) {
        command.push_back("--trusted-host");
        command.push_back(std::move(host));
    }
}

std::map<std::string, std::string> pip_mirror_env(config::InstallerConfig const& installer)
{
    auto index = effective_index_url(installer);
    if (!index)
        return {};
    std::map<std::string, std::string> environment {{"PIP_INDEX_URL", *index}, {"UV_DEFAULT_INDEX", *index}, {"UV_INDEX_URL", *index}};
    // This variable carries a single host here, whereas the command line and pip.conf carry the
    // whole list.
    if (auto hosts = trusted_hosts(installer); !hosts.empty())
        environment.emplace("PIP_TRUSTED_HOST", hosts.front());
    return environment;
}

AppResult<void> configure_runtime_pip_mirror(config::RuntimeConfig const& runtime, config::InstallerConfig const& installer)
{
    auto const python = runtime.default_python_path();
    std::error_code error;
    // Follows links, so an interpreter that is a link to a versioned binary counts as present.
    if (!fs::is_regular_file(python, error))
        return {};
    // Two steps up from the interpreter: "env/bin/python" gives "env".
    auto const env_folder = python.parent_path().parent_path();
    if (!fs::exists(python.parent_path(), error) || !fs::exists(env_folder, error))
        return core::format_error(kErrorResolveEnvPrefix, python.string());
    auto const file = env_folder / kPipConfigName;

    auto index = effective_index_url(installer);
    if (!index) {
        if (!fs::is_regular_file(file, error))
            return {};
        // A false result without an error means the file was already gone, which is as good as
        // removing it.
        if (!fs::remove(file, error) && error)
            return core::format_error(kErrorRemoveConfig, file.string(), error.message());
        app_log::info(kTargetPipMirror, fmt::runtime(kInfoRemovedConfig), file.string());
        return {};
    }

    // The hosts form a multi-line value: the key stays empty and each host follows on an indented
    // line, which the parser reads as a continuation of "trusted-host".
    std::string content = "[global]\nindex-url = " + *index + "\ntrusted-host =\n";
    auto hosts = trusted_hosts(installer);
    if (hosts.empty())
        content += "    \n";
    for (auto const& host : hosts)
        content += "    " + host + "\n";
    if (auto written = atomic_file::write_file(file, content); !written)
        return core::format_error(kErrorWriteConfig, file.string(), written.error().message);
    // The file keeps the full address with its credentials; the log gets the shortened one.
    app_log::info(kTargetPipMirror, fmt::runtime(kInfoWroteConfig), file.string(), without_credentials(*index));
    return {};
}

std::string without_credentials(std::string_view url)
{
    auto const scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    auto const authority_start = scheme_end + 3;
    // The authority ends at the first "/", "?" or "#", so an "@" later in the path or query is not
    // mistaken for the end of a user name.
    auto const authority_end = url.find_first_of("/?#", authority_start);
    auto const authority
        = url.substr(authority_start, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - authority_start);
    auto const at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, authority_start)) + std::string(url.substr(authority_start + at + 1));
}

} // namespace velmora::infra::pip_mirror
