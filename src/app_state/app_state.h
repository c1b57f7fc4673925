#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/background_work.h"
#include "core/base/error.h"
#include "core/base/task.h"
#include "core/cloud_sync/sync_pass.h"
#include "core/library/asset_library_actions.h"
#include "core/library/image_library_actions.h"
#include "core/library/product_library_actions.h"
#include "core/preparation/preparation_manager.h"
#include "core/preparation/preparation_services.h"
#include "core/preparation/product_readiness.h"
#include "core/runtime/runtime_setup.h"
#include "core/tasks/scheduler.h"
#include "core/tasks/task_actions.h"
#include "core/tasks/task_creation.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_token_store.h"
#include "infra/config/app_config.h"
#include "infra/db/asset_library_repository.h"
#include "infra/db/database.h"
#include "infra/db/image_library_repository.h"
#include "infra/db/library_reconciliation_repository.h"
#include "infra/db/library_tag_repository.h"
#include "infra/db/product_library_repository.h"
#include "infra/db/product_workspace_snapshot_repository.h"
#include "infra/db/settings_repository.h"
#include "infra/db/task_repository.h"
#include "infra/db/workflow_automation_repository.h"
#include "infra/media/media_tool_installer.h"
#include "infra/runtime/runtime_manager.h"
#include "infra/secret_store.h"
#include "products/product_manager.h"

namespace velmora::app {

struct AppStateOptions {
    // Defaults to app.db in .local under the application root.
    std::optional<std::filesystem::path> database_path;
    // Where task access tokens are kept; tests ask for the file store.
    infra::SecretBackend secret_backend = infra::SecretBackend::Auto;
};

// The service hub handed to every command. Copies are cheap: every service is
// a shared handle and only the configuration record is copied.
class AppState {
public:
    // The start-up sequence; the first fatal failure is returned.
    [[nodiscard]] static core::AppResult<AppState> create(AppStateOptions const& options = {});

    infra::config::AppConfig const& config() const { return m_config; }
    products::ProductManager const& product_manager() const { return m_product_manager; }
    // The runtime variables the catalog's packages declared at start, for the
    // managed runtime.
    std::map<std::string, std::string> const& package_runtime_env_overrides() const { return m_package_runtime_env_overrides; }
    infra::db::SettingsRepository const& settings_repository() const { return m_settings_repository; }
    infra::db::WorkflowAutomationRepository const& workflow_automation_repository() const { return m_workflow_automation_repository; }
    infra::db::ProductLibraryRepository const& product_library_repository() const { return m_product_library_repository; }
    infra::db::LibraryTagRepository const& product_tag_repository() const { return m_product_tag_repository; }
    infra::db::LibraryTagRepository const& asset_library_tag_repository() const { return m_asset_library_tag_repository; }
    infra::db::AssetLibraryRepository const& asset_library_repository() const { return m_asset_library_repository; }
    infra::db::ImageLibraryRepository const& model_library_repository() const { return m_model_library_repository; }
    infra::db::ImageLibraryRepository const& scene_library_repository() const { return m_scene_library_repository; }
    infra::db::ProductWorkspaceSnapshotRepository const& workspace_snapshot_repository() const { return m_workspace_snapshot_repository; }
    core::preparation::ProductPreparationManager const& preparation_manager() const { return m_preparation_manager; }
    core::TaskService const& task_service() const { return m_task_service; }
    core::TaskTokenStore const& task_token_store() const { return *m_task_token_store; }
    core::Scheduler const& scheduler() const { return *m_scheduler; }
    std::size_t scheduler_worker_count() const { return m_scheduler_worker_count; }
    infra::media_tool_installer::ProgressHandle const& ffmpeg_setup_progress() const { return m_ffmpeg_setup_progress; }
    infra::media_tool_installer::SetupProgress ffmpeg_windows_setup_progress() const { return m_ffmpeg_setup_progress.snapshot(); }

    // The local-engine setup and its bundle download (core/runtime_setup).
    [[nodiscard]] core::AppResult<infra::runtime::bundle_installer::RuntimeSetupState> runtime_setup_state() const
    {
        return runtime_setup().setup_state();
    }
    [[nodiscard]] core::AppResult<void> start_runtime_bundle_download() const { return runtime_setup().start_bundle_download(); }
    infra::runtime::bundle_installer::RuntimeBundleDownloadProgress runtime_bundle_download_progress() const
    {
        return runtime_setup().download_progress();
    }

    [[nodiscard]] core::AppResult<infra::runtime::bundle_installer::RuntimeSetupState> set_runtime_setup_skipped(bool skipped) const
    {
        return runtime_setup().set_setup_skipped(skipped);
    }

    // The supervisor of the managed ComfyUI server.
    infra::runtime::ComfyRuntimeManager& runtime_manager() const { return *m_runtime_manager; }

    // The scheduler's workers, the re-queue of unfinished tasks and the cloud
    // sync monitor; called once by the application after `create`. The
    // result owns these and every other background thread, also those
    // `create` started.
    [[nodiscard]] core::AppResult<BackgroundWork> start_background_work() const;
    // The groups every background thread runs in.
    BackgroundJobs const& background_jobs() const { return m_background_jobs; }
    // Requested when the application stops; long commands end at it.
    std::stop_token command_stop() const { return m_background_jobs.commands.get_token(); }

    // Whether a product can run now; `lightweight` changes nothing.
    [[nodiscard]] core::AppResult<core::preparation::ProductPreparationStatus> product_preparation_status(
        std::string_view product_type, bool lightweight) const;

    // Queues a preparation run of the product and starts its thread, unless
    // the product's record is running; the run reports through the record.
    // A type the catalog lacks is refused.
    [[nodiscard]] core::AppResult<void> prepare_product(std::string_view product_type) const;
    // What a preparation run works with.
    core::preparation::PreparationServices preparation_services() const;

    // Stops the managed local runtime; the first call at exit does it.
    void shutdown_runtime() const;

    // Applies the cloud's runtime environment again on a thread of its own
    // (a failure is a warning), then restarts ComfyUI in the background
    // unless its start is suppressed; fails only when no thread can be made.
    [[nodiscard]] core::AppResult<void> spawn_refresh_runtime_env_configs() const;

    // The task use cases (core/task_actions) and task queries, forwarded.
    [[nodiscard]] core::AppResult<core::Task> create_task(core::TaskInput request) const;
    [[nodiscard]] core::AppResult<core::CreateTaskGroupResult> create_task_group(
        std::string_view product_type, std::vector<nlohmann::json> inputs, std::optional<std::string> access_token) const;
    [[nodiscard]] core::AppResult<core::Task> retry_task(std::string_view task_id) const;
    [[nodiscard]] core::AppResult<std::optional<core::Task>> cancel_task(std::string_view task_id) const;
    [[nodiscard]] core::AppResult<std::vector<core::Task>> list_tasks_recent(std::uint64_t limit) const;
    [[nodiscard]] core::AppResult<infra::db::TaskPageResult> list_tasks_filtered_page(infra::db::TaskPageQuery const& query) const;
    // Hands each root task to `visit` as it is read.
    [[nodiscard]] core::AppResult<void> sync_cloud_tasks(infra::db::TaskVisitor const& visit) const;
    [[nodiscard]] core::AppResult<std::vector<core::Task>> sync_cloud_tasks_for_page_local_ids(
        std::vector<std::string> const& task_ids) const;

    // The library use cases (core/library), forwarded.
    [[nodiscard]] core::AppResult<core::LibraryProduct> create_product_with_base_image(
        core::library::ProductWithBaseImage const& request) const;
    [[nodiscard]] core::AppResult<core::library::BaseImageResult> set_library_product_base_image(
        std::string_view id, std::string_view selected_image_path) const;
    [[nodiscard]] core::AppResult<core::LibraryProduct> rename_library_product(std::string_view id, std::string_view name) const;
    [[nodiscard]] core::AppResult<core::LibraryProduct> update_library_product_selling_points(
        std::string_view id, std::string_view selling_points) const;
    [[nodiscard]] core::AppResult<void> delete_library_product(std::string_view id, core::library::RemoveProductDir remove_dir) const;
    [[nodiscard]] core::AppResult<void> set_product_tags(std::string_view product_id, std::vector<std::string> const& tag_ids) const;
    [[nodiscard]] core::AppResult<void> save_product_workspace_snapshot(std::string_view product_id, std::string_view snapshot_json) const;
    [[nodiscard]] core::AppResult<core::library::ImageLibraryOrder> create_model_library_item(
        nlohmann::json form_input, std::string_view access_token) const;
    [[nodiscard]] core::AppResult<core::library::ImageLibraryOrder> regenerate_model_library_item(
        std::string_view id, nlohmann::json form_input, std::string_view access_token) const;
    [[nodiscard]] core::AppResult<void> delete_model_library_item(std::string_view id) const;
    [[nodiscard]] core::AppResult<core::library::ImageLibraryOrder> create_scene_library_item(
        nlohmann::json form_input, std::string_view access_token) const;
    [[nodiscard]] core::AppResult<core::library::ImageLibraryOrder> regenerate_scene_library_item(
        std::string_view id, nlohmann::json form_input, std::string_view access_token) const;
    [[nodiscard]] core::AppResult<void> delete_scene_library_item(std::string_view id) const;
    [[nodiscard]] core::AppResult<core::ImageLibraryItem> import_scene_library_item(
        std::string_view scene_name, std::string_view source_image_path) const;
    [[nodiscard]] core::AppResult<core::AssetLibraryItem> create_asset_library_item(core::library::AssetImport const& request) const;
    [[nodiscard]] core::AppResult<void> delete_asset_library_item(std::string_view id, core::library::RemoveAssetFile remove_file) const;
    [[nodiscard]] core::AppResult<void> set_asset_library_tags(std::string_view asset_id, std::vector<std::string> const& tag_ids) const;

private:
    void forget_orphan_task_tokens() const;
    void start_runtime_threads() const;
    AppState(infra::config::AppConfig config, infra::db::Database database, products::ProductManager product_manager,
        BackgroundJobs background_jobs);

    core::TaskActions task_actions() const;
    core::library::ProductLibraryActions product_library_actions() const;
    core::library::ImageLibraryActions image_library_actions() const;
    core::library::AssetLibraryActions asset_library_actions() const;
    core::RuntimeSetup runtime_setup() const;
    core::cloud_sync::SyncServices cloud_sync_services() const;

    products::ProductManager m_product_manager;
    std::map<std::string, std::string> m_package_runtime_env_overrides;
    infra::db::SettingsRepository m_settings_repository;
    infra::db::WorkflowAutomationRepository m_workflow_automation_repository;
    infra::db::ProductLibraryRepository m_product_library_repository;
    infra::db::LibraryTagRepository m_product_tag_repository;
    infra::db::LibraryTagRepository m_asset_library_tag_repository;
    infra::db::AssetLibraryRepository m_asset_library_repository;
    infra::db::ImageLibraryRepository m_model_library_repository;
    infra::db::ImageLibraryRepository m_scene_library_repository;
    infra::db::ProductWorkspaceSnapshotRepository m_workspace_snapshot_repository;
    core::preparation::ProductPreparationManager m_preparation_manager;
    infra::db::LibraryReconciliationRepository m_library_reconciliation;
    core::TaskService m_task_service;
    // Set by `create` at their places in the start-up order.
    std::optional<core::TaskTokenStore> m_task_token_store;
    std::optional<core::Scheduler> m_scheduler;
    infra::config::AppConfig m_config;
    infra::runtime::RuntimeManagerHandle m_runtime_manager;
    infra::runtime::bundle_installer::DownloadProgressHandle m_bundle_download_progress
        = infra::runtime::bundle_installer::new_download_progress_handle();
    // Holds the database; the bundle archive and its staging folder go here too.
    std::filesystem::path m_local_dir;
    std::size_t m_scheduler_worker_count = infra::db::kDefaultSchedulerMaxConcurrency;
    infra::media_tool_installer::ProgressHandle m_ffmpeg_setup_progress;
    BackgroundJobs m_background_jobs;
};

} // namespace velmora::app
