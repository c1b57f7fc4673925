#include "api/command_registry.h"

#include "api/app_release.h"
#include "api/inspiration.h"
#include "api/paths.h"
#include "api/products.h"
#include "api/settings.h"
#include "api/tasks.h"
#include "api/workflow_automation.h"

namespace velmora::api {

using infra::json::Value;
using namespace api::settings;
using namespace api::app_release;
using namespace api::paths;

namespace {

// Turns a service result into a command answer.
template <class T>
CommandAnswer to_answer(core::AppResult<T> result)
{
    if (!result)
        return std::unexpected(std::move(result).error().message);
    if constexpr (std::is_same_v<T, void>)
        return nlohmann::ordered_json(nullptr);
    else if constexpr (requires { result->has_value(); })
        return *result ? nlohmann::ordered_json(**result) : nlohmann::ordered_json(nullptr);
    else
        return nlohmann::ordered_json(*result);
}

// A command whose `payload` decodes into `Payload`; a decoding error becomes
// the invalid-args answer and the body does not run.
template <class Payload, class Body>
CommandBody payload_command(std::string_view name, Body body)
{
    return [name, body](app::AppState& state, Value const& argument) -> CommandAnswer {
        auto payload = Payload::decode(argument);
        if (!payload)
            return std::unexpected(invalid_args(argument_key(ArgumentStyle::Payload), name, payload.error().message));
        return to_answer(body(state, *payload));
    };
}

template <class Body>
CommandBody text_command(Body body)
{
    return [body](app::AppState& state, Value const& argument) -> CommandAnswer {
        return to_answer(body(state, *argument.as_string()));
    };
}

template <class Body>
CommandBody state_command(Body body)
{
    return [body](app::AppState& state, Value const&) -> CommandAnswer { return to_answer(body(state)); };
}

void add_settings_commands(CommandRegistry& registry)
{
    registry.add("get_app_locale", state_command([](app::AppState& state) { return state.settings_repository().get_app_locale(); }));
    registry.add("get_workspace_directory",
                 state_command([](app::AppState& state) { return state.settings_repository().get_workspace_directory(); }));
    registry.add("set_app_locale", text_command([](app::AppState& state, std::string const& locale) {
        return set_app_locale(state.settings_repository(), locale);
    }));
    registry.add("set_workspace_directory", text_command([](app::AppState& state, std::string const& path) {
        return set_workspace_directory(state.settings_repository(), path);
    }));
    registry.add("check_app_release", state_command([](app::AppState& state) { return check_app_release(state.config()); }));
}

void add_file_commands(CommandRegistry& registry, std::shared_ptr<infra::Launcher> const& launcher)
{
    registry.add("open_directory", payload_command<OpenDirectoryPayload>("open_directory", [launcher](app::AppState&, auto const& payload) {
        return open_directory(*launcher, payload);
    }));
    registry.add("reveal_path_in_file_manager",
                 payload_command<RevealPathPayload>("reveal_path_in_file_manager", [launcher](app::AppState&, auto const& payload) {
                     return reveal_path_in_file_manager(*launcher, payload);
                 }));
    registry.add("open_external_url",
                 payload_command<OpenExternalUrlPayload>("open_external_url", [launcher](app::AppState&, auto const& payload) {
                     return open_external_url(*launcher, payload);
                 }));
    registry.add("save_binary_file", payload_command<SaveBinaryFilePayload>("save_binary_file", [](app::AppState&, auto const& payload) {
        return save_binary_file(payload);
    }));
    registry.add("remove_file_if_exists",
                 payload_command<RemoveFileIfExistsPayload>("remove_file_if_exists", [](app::AppState&, auto const& payload) {
                     remove_file_if_exists(payload);
                     return core::AppResult<void> {};
                 }));
    registry.add("resolve_incremental_file_path",
                 payload_command<ResolveIncrementalFilePathPayload>("resolve_incremental_file_path", [](app::AppState&, auto const& payload) {
                     return resolve_incremental_file_path(payload);
                 }));
    registry.add("allocate_product_library_directory",
                 payload_command<AllocateProductLibraryDirPayload>("allocate_product_library_directory", [](app::AppState& state, auto const& payload) {
                     return allocate_product_library_directory(state.settings_repository(), payload);
                 }));
    registry.add("download_inspiration_media",
                 payload_command<DownloadInspirationMediaPayload>("download_inspiration_media", [](app::AppState& state, auto const& payload) {
                     return download_inspiration_media(state.settings_repository(), payload);
                 }));
    registry.add("allocate_inspiration_cache_file",
                 payload_command<AllocateInspirationCacheFilePayload>("allocate_inspiration_cache_file", [](app::AppState& state, auto const& payload) {
                     return allocate_inspiration_cache_file(state.settings_repository(), payload);
                 }));
}

void add_product_commands(CommandRegistry& registry)
{
    registry.add("list_products", state_command([](app::AppState& state) { return products::list_products(state); }));
    registry.add("sync_products_from_cloud",
                 payload_command<products::SyncProductsFromCloudPayload>("sync_products_from_cloud", [](app::AppState& state, auto const& payload) {
                     return products::sync_products_from_cloud(state, payload);
                 }));
    registry.add("list_runtime_env_configs",
                 state_command([](app::AppState& state) { return products::list_runtime_env_configs(state); }));
    registry.add("refresh_runtime_env_configs",
                 state_command([](app::AppState& state) { return products::refresh_runtime_env_configs(state); }));
}

void add_task_commands(CommandRegistry& registry)
{
    using namespace api::tasks;
    registry.add("create_task", payload_command<CreateTaskPayload>("create_task", [](app::AppState& state, auto const& payload) {
        return create_task(state, payload);
    }));
    registry.add("create_task_group", payload_command<CreateTaskGroupPayload>("create_task_group", [](app::AppState& state, auto const& payload) {
        return create_task_group(state, payload);
    }));
    registry.add("get_task", payload_command<GetTaskPayload>("get_task", [](app::AppState& state, auto const& payload) {
        return get_task(state, payload);
    }));
    registry.add("list_tasks", state_command([](app::AppState& state) { return list_tasks(state); }));
    registry.add("list_tasks_recent", payload_command<ListTasksRecentPayload>("list_tasks_recent", [](app::AppState& state, auto const& payload) {
        return list_tasks_recent(state, payload);
    }));
    registry.add("list_tasks_page", payload_command<ListTasksPagePayload>("list_tasks_page", [](app::AppState& state, auto const& payload) {
        return list_tasks_page(state, payload);
    }));
    registry.add("list_task_children", payload_command<ListTaskChildrenPayload>("list_task_children", [](app::AppState& state, auto const& payload) {
        return list_task_children(state, payload);
    }));
    registry.add("task_summary_counts", state_command([](app::AppState& state) { return task_summary_counts(state); }));
    registry.add("retry_task", payload_command<TaskActionPayload>("retry_task", [](app::AppState& state, auto const& payload) {
        return retry_task(state, payload);
    }));
    registry.add("cancel_task", payload_command<TaskActionPayload>("cancel_task", [](app::AppState& state, auto const& payload) {
        return cancel_task(state, payload);
    }));
    registry.add("sync_cloud_tasks", state_command([](app::AppState& state) { return sync_cloud_tasks(state); }));
    registry.add("sync_cloud_tasks_for_page",
                 payload_command<SyncCloudTasksPagePayload>("sync_cloud_tasks_for_page", [](app::AppState& state, auto const& payload) {
                     return sync_cloud_tasks_for_page(state, payload);
                 }));
    registry.add("validate_task_files",
                 payload_command<ValidateTaskFilesPayload>("validate_task_files", [](app::AppState&, auto const& payload) {
                     return core::AppResult<nlohmann::ordered_json>(task_file_entries_json(validate_task_files_sync(payload)));
                 }));
    registry.add("scan_task_files_in_directory",
                 payload_command<ScanTaskFilesInDirectoryPayload>("scan_task_files_in_directory", [](app::AppState&, auto const& payload) {
                     auto entries = scan_task_files_in_directory(payload);
                     if (!entries)
                         return core::AppResult<nlohmann::ordered_json>(std::unexpected(entries.error()));
                     return core::AppResult<nlohmann::ordered_json>(task_file_entries_json(*entries));
                 }));
}

void add_workflow_automation_commands(CommandRegistry& registry)
{
    using namespace api::workflow_automation;
    registry.add("create_workflow_automation_tasks",
                 payload_command<CreateWorkflowAutomationTasksPayload>("create_workflow_automation_tasks", [](app::AppState& state, auto const& payload) {
                     return create_workflow_automation_tasks(state.workflow_automation_repository(), payload);
                 }));
    registry.add("update_workflow_automation_task",
                 payload_command<UpdateWorkflowAutomationTaskPayload>("update_workflow_automation_task", [](app::AppState& state, auto const& payload) {
                     return update_workflow_automation_task(state.workflow_automation_repository(), payload);
                 }));
    registry.add("get_workflow_automation_task",
                 payload_command<GetWorkflowAutomationTaskPayload>("get_workflow_automation_task", [](app::AppState& state, auto const& payload) {
                     return get_workflow_automation_task(state.workflow_automation_repository(), payload);
                 }));
    registry.add("list_workflow_automation_tasks", state_command([](app::AppState& state) {
        return list_workflow_automation_tasks(state.workflow_automation_repository());
    }));
    registry.add("try_claim_workflow_automation_task", state_command([](app::AppState& state) {
        return try_claim_workflow_automation_task(state.workflow_automation_repository());
    }));
    registry.add("count_workflow_automation_queued_running_tasks", state_command([](app::AppState& state) {
        return count_workflow_automation_queued_running_tasks(state.workflow_automation_repository());
    }));
}

} // namespace

CommandRegistry build_command_registry(std::shared_ptr<infra::Launcher> launcher)
{
    CommandRegistry registry;
    add_settings_commands(registry);
    add_file_commands(registry, launcher);
    add_product_commands(registry);
    add_task_commands(registry);
    add_workflow_automation_commands(registry);
    return registry;
}

} // namespace velmora::api
