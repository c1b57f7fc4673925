/*
 * Answers a small set of calls by name: fixed values come straight from the services or a
 * constant, a folder listing from the parsed body, and session calls from the secure store. An
 * empty result means the name belongs to someone else, while a failed call is an answer that
 * carries an error text.
 */
#include "shell/shell_calls.h"

#include "api/command_answer.h"
#include "shell/app_context.h"
#include "shell/folder_listing.h"
#include "shell/ipc_channel.h"
#include "shell/session_record.h"

namespace velmora::shell {

namespace {

core::AppResult<nlohmann::ordered_json> null_when_done(core::AppResult<void> result)
{
    TRY_VOID(std::move(result));
    return nlohmann::ordered_json(nullptr);
}

// Takes any name other than load and save as clear, so the caller must let only the three session
// names through.
core::AppResult<nlohmann::ordered_json> session_call(infra::SecretStore const& store, std::string_view name, std::string_view body)
{
    if (name == kShellCallSessionLoad) {
        auto record = TRY(load_session_record(store));
        return record ? std::move(*record) : nlohmann::ordered_json(nullptr);
    }
    // A refused argument returns before the store is written, so the earlier record stays.
    if (name == kShellCallSessionSave)
        return null_when_done(save_session_record(store, TRY(parse_session_record_argument(body))));
    return null_when_done(clear_session_record(store));
}

} // namespace

std::optional<api::CommandAnswer> answer_common_shell_call(ShellServices const& services, std::string_view name, std::string_view body)
{
    if (name == kShellCallAppVersion)
        return nlohmann::ordered_json(kAppVersion);
    if (name == kShellCallCloudApiBase)
        return nlohmann::ordered_json(services.cloud_api_base_url);
    if (name == kShellCallWebsiteBase)
        return nlohmann::ordered_json(services.website_base_url);
    if (name == kShellCallListFolder) {
        auto request = parse_list_folder_request(body);
        if (!request)
            return std::unexpected(request.error().message);
        return api::to_answer(list_folder(*request, user_home_folder()));
    }
    // Other names leave before the store is looked at, so a store that failed to open cannot turn
    // them into errors.
    if (name != kShellCallSessionLoad && name != kShellCallSessionSave && name != kShellCallSessionClear)
        return std::nullopt;
    if (!services.secret_store)
        return std::unexpected(services.secret_store.error().message);
    return api::to_answer(session_call(*services.secret_store, name, body));
}

} // namespace velmora::shell
