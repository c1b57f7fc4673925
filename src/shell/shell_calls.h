#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/dispatcher.h"
#include "core/base/error.h"
#include "infra/secret_store.h"

// The shell's own calls that every shell answers alike, beside the commands
// of the dispatcher. The window-bound ones (the file dialog) stay with the
// desktop shell; the folder listing feeds the served host's in-page chooser.
namespace velmora::shell {

inline constexpr std::string_view kShellCallSessionLoad = "shell/session_load";
inline constexpr std::string_view kShellCallSessionSave = "shell/session_save";
inline constexpr std::string_view kShellCallSessionClear = "shell/session_clear";
inline constexpr std::string_view kShellCallCloudApiBase = "shell/cloud_api_base";
inline constexpr std::string_view kShellCallWebsiteBase = "shell/website_base";
inline constexpr std::string_view kSecureStoreNotOpen = "the secure store is not open";

// What those calls read: the cloud base address the backend uses, the secure
// store (or why it could not be opened) and the website's address (empty when
// none is configured).
struct ShellServices {
    std::string cloud_api_base_url;
    core::AppResult<infra::SecretStore> secret_store = core::app_error(std::string(kSecureStoreNotOpen));
    std::string website_base_url {};
};

// The answer of `name` with its argument object `body`, or none when `name`
// is not one of these calls. May block on the secure store: call it off the
// GUI thread.
std::optional<api::CommandAnswer> answer_common_shell_call(ShellServices const& services, std::string_view name, std::string_view body);

} // namespace velmora::shell
