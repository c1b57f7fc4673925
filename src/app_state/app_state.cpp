/*
 * Builds the application's shared state and routes commands to the services in it. create opens
 * the database, loads the config and products, clears what earlier runs left and starts the
 * runtime threads; start_background_work then adds the scheduler workers, the resuming of tasks
 * and the cloud sync monitor. Most other methods build an actions object from the repositories
 * held here and forward one call to it. The runtime manager, token store and scheduler are set by
 * create after construction, and the methods that use them rely on that.
 */
#include "app_state/app_state.h"

#include <system_error>

#include <fmt/format.h>

#include "core/execution/scheduler_worker.h"
#include "core/library/workspace_library_root.h"
#include "core/preparation/preparation_run.h"
#include "core/runtime/runtime_startup.h"
#include "infra/app_log.h"
#include "infra/config/app_paths.h"
#include "infra/runtime/bundle_leftovers.h"
#include "infra/working_files.h"

namespace velmora::app {

namespace app_log = infra::app_log;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTargetAppState = "velmora_ai_lib::app_state";
// The messages below go through fmt::runtime, so the compiler does not match placeholders with
// arguments; a message that asks for more than its call passes fails only when it is logged.
constexpr std::string_view kWarnPackageEnvOverrides = "failed to preload package runtime env overrides: {}";
constexpr std::string_view kWarnStartupRuntimeEnv = "startup: failed to preload runtime env configs: {}";
constexpr std::string_view kWarnRuntimeShutdown = "failed to shut down ComfyUI runtime: {}";
constexpr std::string_view kInfoRuntimeShutdown = "ComfyUI runtime shut down";
constexpr std::string_view kWarnRuntimeEnvSync = "failed to start the runtime environment sync: {}";
constexpr std::string_view kWarnOrphanTokens = "failed to remove the access tokens of missing tasks: {}";
constexpr std::string_view kLogOrphanTokensRemoved = "removed {} access tokens of missing tasks";

} // namespace

// The task service takes the database by move, so it must be initialised after every member that
// still reads the parameter. Members are initialised in the order the class declares them, not in
// the order of this list, so moving a declaration can break this.
AppState::AppState(
    infra::config::AppConfig config, infra::db::Database database, products::ProductManager product_manager, BackgroundJobs background_jobs)
    : m_product_manager(std::move(product_manager))
    , m_settings_repository(database)
    , m_workflow_automation_repository(database)
    , m_product_library_repository(database)
    , m_product_tag_repository(database, infra::db::kProductTags)
    , m_asset_library_tag_repository(database, infra::db::kAssetTags)
    , m_asset_library_repository(database)
    , m_model_library_repository(database, core::kModelLibrary)
    , m_scene_library_repository(database, core::kSceneLibrary)
    , m_workspace_snapshot_repository(database)
    , m_preparation_manager(infra::db::PreparationRepository(database))
    , m_library_reconciliation(database)
    , m_task_service(infra::db::TaskRepository(std::move(database)))
    , m_config(std::move(config))
    , m_background_jobs(std::move(background_jobs))
{
}

// Steps wrapped in TRY end the start with their error: database, config, products, runtime
// manager, interrupted runs, secrets and worker count. The others, such as the package overrides,
// the cloud fetch and the workspace folder, log a warning at most and the start goes on. Much of
// the order matters, because later steps use what earlier ones made or moved.
core::AppResult<AppState> AppState::create(AppStateOptions const& options)
{
    app_log::bootstrap_note("AppState: opening database");
    // This path also decides which config is loaded, where the secrets lie and what the local
    // folder is, so a path given in the options changes all of them together.
    auto database_path = options.database_path.value_or(infra::config::default_database_path());
    auto database = TRY(infra::db::Database::open(database_path));

    app_log::bootstrap_note("AppState: loading config");
    auto config = TRY(infra::config::AppConfig::load_for_database_path(database_path));
    app_log::info(kTargetAppState, "app data root: {} runtime_root: {} comfyui: {}",
        infra::config::resolve_app_relative_path(config.runtime.data_root).string(),
        infra::config::resolve_app_relative_path(config.runtime.runtime_root).string(), config.comfyui_base_url);

    auto product_manager = TRY(products::ProductManager::load(config));
    // Every package of the catalog counts, installed or not.
    auto package_overrides = product_manager.runtime_env_overrides_from_product_packages(config.runtime);
    // A failure costs only the overrides: the runtime manager below then gets an empty map.
    if (!package_overrides)
        app_log::warn(kTargetAppState, fmt::runtime(kWarnPackageEnvOverrides), package_overrides.error().message);

    // Made before the state because the product sync already needs startup_jobs; it moves into the
    // state afterwards.
    BackgroundJobs background_jobs;
    product_manager.spawn_background_cloud_sync(background_jobs.startup_jobs);
    // Nothing is held at start, so this fetch is synchronous; an unreachable
    // cloud delays the window by the client's time-out.
    if (TRY(product_manager.ensure_runtime_env_loaded()).empty()) {
        // Reached only when the held set is empty. A failed fetch just warns, whereas a failed
        // read of the held set has already ended the start.
        if (auto fetched = product_manager.sync_runtime_env_configs_from_cloud(); !fetched)
            app_log::warn(kTargetAppState, fmt::runtime(kWarnStartupRuntimeEnv), fetched.error().message);
    }

    // Created while the config is still here, as the next statement moves it away. value_or copies
    // the overrides, so they are still whole when they move into the state further down.
    auto runtime_manager
        = TRY(infra::runtime::ComfyRuntimeManager::create(config, package_overrides.value_or(std::map<std::string, std::string> {})));
    // The config, database, product manager and job groups are moved from here on; later steps
    // must reach them through the state.
    AppState state(std::move(config), std::move(database), std::move(product_manager), std::move(background_jobs));
    // For a database at data/app.db this is data. It must be set before the cleanup that searches
    // it.
    state.m_local_dir = database_path.parent_path();
    // Nothing installs yet: what an install cut off by a crash left goes now.
    infra::runtime::bundle_installer::remove_interrupted_install_leftovers(state.m_local_dir);
    state.m_runtime_manager = std::move(runtime_manager);
    if (package_overrides)
        state.m_package_runtime_env_overrides = std::move(*package_overrides);
    // Runs that were still going when the application last closed end failed.
    TRY_VOID(state.m_preparation_manager.mark_interrupted_runs());
    // The store must be in place before the orphan check, which dereferences it and also asks the
    // state's task repository.
    state.m_task_token_store.emplace(TRY(infra::SecretStore::open(infra::config::secrets_dir_for(database_path), options.secret_backend)));
    state.forget_orphan_task_tokens();

    // A set workspace folder is created at start; failing that only warns.
    if (auto workspace = state.m_settings_repository.get_workspace_directory(); workspace && *workspace) {
        // Reached only when the setting was read and holds a folder; an unset or unreadable one
        // skips the whole block.
        std::error_code error;
        fs::create_directories(**workspace, error);
        if (error)
            app_log::warn(kTargetAppState, "failed to ensure workspace directory {}: {}", **workspace, error.message());
        // Runs after a failed creation too, since that only logs.
        core::library::remove_leftover_library_temporaries(**workspace);
    }
    // The private folders of text recognitions cut off by a kill.
    std::error_code no_temporary_folder;
    // Without a temporary folder there is nothing to search, and the start goes on.
    if (auto const temporary = fs::temp_directory_path(no_temporary_folder); !no_temporary_folder)
        infra::working_files::remove_abandoned(temporary);

    // Kept for start_background_work, which spawns this many workers.
    state.m_scheduler_worker_count = TRY(state.m_settings_repository.get_positive_usize(
        infra::db::kSettingSchedulerMaxConcurrency, infra::db::kDefaultSchedulerMaxConcurrency));
    state.m_scheduler.emplace(state.m_task_service);
    // Comes last because the threads work with the runtime manager, settings and products prepared
    // above.
    state.start_runtime_threads();
    return state;
}

// Starts the runtime's bootstrap, its monitor and the environment sync in that order. Needs
// m_runtime_manager to be set. Nothing is returned, so a sync that cannot start is only logged and
// does not stop the application from opening.
void AppState::start_runtime_threads() const
{
    namespace startup = core::runtime_startup;
    auto& manager = *m_runtime_manager;
    // Must run before the check below, so that autostart_suppressed answers from the reconciled
    // state.
    startup::reconcile_runtime_autostart_suppression(m_settings_repository, m_product_manager, manager, m_config.runtime);
    auto const& jobs = m_background_jobs;
    // Suppression holds back only the bootstrap; the monitor and the sync start either way.
    if (!manager.autostart_suppressed())
        startup::spawn_runtime_bootstrap(jobs.startup_jobs, m_runtime_manager);
    startup::spawn_runtime_monitor(jobs.monitors, m_runtime_manager, m_config.runtime.monitor_interval_ms);
    if (auto sync = startup::spawn_runtime_env_sync(
            jobs.startup_jobs, startup::EnvSync::AtStart, m_settings_repository, m_product_manager, m_runtime_manager, m_config);
        !sync)
        app_log::warn(kTargetAppState, fmt::runtime(kWarnRuntimeEnvSync), sync.error().message);
}

// A crash between storing a task's token and its row leaves the token behind.
void AppState::forget_orphan_task_tokens() const
{
    // Tokens are few; each is looked up, rather than reading every task id.
    auto const& tasks = m_task_service.repository();
    // Three outcomes follow: an error warns, a count above 0 is logged, and 0 stays silent. None
    // of them reaches the caller, so leftover tokens cannot block the start.
    auto const removed = m_task_token_store->forget_orphans([&](std::string_view id) { return tasks.task_exists(id); });
    if (!removed)
        app_log::warn(kTargetAppState, fmt::runtime(kWarnOrphanTokens), removed.error().message);
    else if (*removed > 0)
        app_log::info(kTargetAppState, fmt::runtime(kLogOrphanTokensRemoved), *removed);
}

// The same sync as at start, but run as a Refresh in the runtime_jobs group. Here a failure to
// start it goes back to the caller instead of the log.
core::AppResult<void> AppState::spawn_refresh_runtime_env_configs() const
{
    return core::runtime_startup::spawn_runtime_env_sync(m_background_jobs.runtime_jobs, core::runtime_startup::EnvSync::Refresh,
        m_settings_repository, m_product_manager, m_runtime_manager, m_config);
}

// Built anew for each call. It dereferences the token store and the scheduler, so it may be used
// only on a state that create has finished.
core::TaskActions AppState::task_actions() const
{
    return core::TaskActions(m_product_manager, m_task_service, *m_task_token_store, *m_scheduler);
}

// Needs neither the token store nor the scheduler, so product commands do not depend on them.
core::library::ProductLibraryActions AppState::product_library_actions() const
{
    return core::library::ProductLibraryActions(
        m_product_library_repository, m_product_tag_repository, m_workspace_snapshot_repository, m_settings_repository);
}

// Carries task actions along, so every image library call, even a delete, needs the token store
// and the scheduler to be set.
core::library::ImageLibraryActions AppState::image_library_actions() const
{
    return core::library::ImageLibraryActions(
        m_model_library_repository, m_scene_library_repository, m_settings_repository, task_actions());
}

// Takes no task actions; it gets the cloud address and the prompt_jobs group instead.
core::library::AssetLibraryActions AppState::asset_library_actions() const
{
    return core::library::AssetLibraryActions(m_asset_library_repository, m_asset_library_tag_repository, m_settings_repository,
        m_config.cloud_api_base_url, background_jobs().prompt_jobs);
}

// Shares the runtime_jobs group with spawn_refresh_runtime_env_configs, so the work of both ends
// up in one group.
core::RuntimeSetup AppState::runtime_setup() const
{
    return core::RuntimeSetup(m_config, m_product_manager, m_settings_repository, m_bundle_download_progress, m_local_dir,
        m_runtime_manager, m_background_jobs.runtime_jobs);
}

core::AppResult<core::Task> AppState::create_task(core::TaskInput request) const { return task_actions().create_task(std::move(request)); }

// One product type and one optional token cover all the inputs; a missing token is passed on as
// missing.
core::AppResult<core::CreateTaskGroupResult> AppState::create_task_group(
    std::string_view product_type, std::vector<nlohmann::json> inputs, std::optional<std::string> access_token) const
{
    return task_actions().create_task_group(product_type, std::move(inputs), std::move(access_token));
}

core::AppResult<core::Task> AppState::retry_task(std::string_view task_id) const { return task_actions().retry_task(task_id); }

// The answer has two layers: an error, or a success whose task may be absent. Callers must check
// both.
core::AppResult<std::optional<core::Task>> AppState::cancel_task(std::string_view task_id) const
{
    return task_actions().cancel_task(task_id);
}

core::AppResult<core::LibraryProduct> AppState::create_product_with_base_image(core::library::ProductWithBaseImage const& request) const
{
    return product_library_actions().create_product_with_base_image(request);
}

core::AppResult<core::library::BaseImageResult> AppState::set_library_product_base_image(
    std::string_view id, std::string_view selected_image_path) const
{
    return product_library_actions().set_base_image(id, selected_image_path);
}

core::AppResult<core::LibraryProduct> AppState::rename_library_product(std::string_view id, std::string_view name) const
{
    return product_library_actions().rename_product(id, name);
}

core::AppResult<core::LibraryProduct> AppState::update_library_product_selling_points(
    std::string_view id, std::string_view selling_points) const
{
    return product_library_actions().update_selling_points(id, selling_points);
}

// The caller chooses through remove_dir what happens to the product's folder; nothing is decided
// here.
core::AppResult<void> AppState::delete_library_product(std::string_view id, core::library::RemoveProductDir remove_dir) const
{
    return product_library_actions().delete_product(id, remove_dir);
}

core::AppResult<void> AppState::set_product_tags(std::string_view product_id, std::vector<std::string> const& tag_ids) const
{
    return product_library_actions().set_product_tags(product_id, tag_ids);
}

// The snapshot is passed on as text and is not parsed here.
core::AppResult<void> AppState::save_product_workspace_snapshot(std::string_view product_id, std::string_view snapshot_json) const
{
    return product_library_actions().save_workspace_snapshot(product_id, snapshot_json);
}

// Models and scenes share one implementation, and the ImageLibrary value alone picks the library.
// The value in each of these methods must match its name, since the compiler would accept the
// other one.
core::AppResult<core::library::ImageLibraryOrder> AppState::create_model_library_item(
    nlohmann::json form_input, std::string_view access_token) const
{
    return image_library_actions().create_item(core::library::ImageLibrary::Models, std::move(form_input), access_token);
}

// Like the creation, but with the id of an existing item; the form is moved on, not merged here.
core::AppResult<core::library::ImageLibraryOrder> AppState::regenerate_model_library_item(
    std::string_view id, nlohmann::json form_input, std::string_view access_token) const
{
    return image_library_actions().regenerate_item(core::library::ImageLibrary::Models, id, std::move(form_input), access_token);
}

core::AppResult<void> AppState::delete_model_library_item(std::string_view id) const
{
    return image_library_actions().delete_item(core::library::ImageLibrary::Models, id);
}

core::AppResult<core::library::ImageLibraryOrder> AppState::create_scene_library_item(
    nlohmann::json form_input, std::string_view access_token) const
{
    return image_library_actions().create_item(core::library::ImageLibrary::Scenes, std::move(form_input), access_token);
}

core::AppResult<core::library::ImageLibraryOrder> AppState::regenerate_scene_library_item(
    std::string_view id, nlohmann::json form_input, std::string_view access_token) const
{
    return image_library_actions().regenerate_item(core::library::ImageLibrary::Scenes, id, std::move(form_input), access_token);
}

core::AppResult<void> AppState::delete_scene_library_item(std::string_view id) const
{
    return image_library_actions().delete_item(core::library::ImageLibrary::Scenes, id);
}

// Takes a picture from disk, so it needs no form or access token, and it answers with the item
// itself where create and regenerate answer with an order.
core::AppResult<core::ImageLibraryItem> AppState::import_scene_library_item(
    std::string_view scene_name, std::string_view source_image_path) const
{
    return image_library_actions().import_scene(scene_name, source_image_path);
}

core::AppResult<core::AssetLibraryItem> AppState::create_asset_library_item(core::library::AssetImport const& request) const
{
    return asset_library_actions().create_item(request);
}

// As with products, the caller decides through remove_file about the file behind the item.
core::AppResult<void> AppState::delete_asset_library_item(std::string_view id, core::library::RemoveAssetFile remove_file) const
{
    return asset_library_actions().delete_item(id, remove_file);
}

core::AppResult<void> AppState::set_asset_library_tags(std::string_view asset_id, std::vector<std::string> const& tag_ids) const
{
    return asset_library_actions().set_asset_tags(asset_id, tag_ids);
}

// Reads the stored tasks without a cloud sync first; sync_cloud_tasks is the call that refreshes
// them beforehand.
core::AppResult<std::vector<core::Task>> AppState::list_tasks_recent(std::uint64_t limit) const
{
    return m_task_service.list_tasks_recent(limit);
}

core::AppResult<infra::db::TaskPageResult> AppState::list_tasks_filtered_page(infra::db::TaskPageQuery const& query) const
{
    return m_task_service.list_tasks_filtered_page(query);
}

// What a cloud sync pass reads and writes; the monitor and both sync
// commands share it.
core::cloud_sync::SyncServices AppState::cloud_sync_services() const
{
    // The values are matched by position, so their order must stay that of the SyncServices
    // parameters. The token store is dereferenced, so create must have set it.
    return {m_config, m_product_manager, m_task_service, *m_task_token_store, m_settings_repository, m_library_reconciliation};
}

// The sync comes first so that the visitor sees its results. If the pass fails, the error returns
// and no task is visited.
core::AppResult<void> AppState::sync_cloud_tasks(infra::db::TaskVisitor const& visit) const
{
    TRY_VOID(core::cloud_sync::run_cloud_sync_pass(cloud_sync_services()));
    return m_task_service.for_each_task(visit);
}

// Hands over only the ids of one page and returns the tasks as a list, where sync_cloud_tasks runs
// a pass without ids and feeds a visitor.
core::AppResult<std::vector<core::Task>> AppState::sync_cloud_tasks_for_page_local_ids(std::vector<std::string> const& task_ids) const
{
    return core::cloud_sync::sync_cloud_tasks_for_page_local_ids(cloud_sync_services(), task_ids);
}

// Starts the workers, then the resuming of unfinished tasks, then the cloud monitor. Call it on a
// state from create, since it dereferences the scheduler and the token store. The caller must keep
// the returned object for as long as the threads should run, because its end stops them.
core::AppResult<BackgroundWork> AppState::start_background_work() const
{
    // Owns the threads from here: a failure below stops those already started.
    BackgroundWork work(m_background_jobs, *m_scheduler);
    auto const& jobs = m_background_jobs;
    TRY_VOID(core::scheduler_worker::spawn_workers(jobs.scheduler_workers, *m_scheduler, m_scheduler_worker_count,
        {m_config, m_product_manager, m_task_service, *m_task_token_store, m_library_reconciliation}));
    // Resuming runs as a job, so this call does not wait for it. The job holds its own copy of the
    // scheduler, and a failed resume is logged there, as the caller has long moved on; only a
    // failure to start the job returns from here.
    TRY_VOID(jobs.startup_jobs.start([scheduler = *m_scheduler](std::stop_token) {
        if (auto resumed = scheduler.resume_incomplete_tasks(); !resumed)
            app_log::warn(
                core::scheduler_worker::kTargetScheduler, fmt::runtime(core::scheduler_worker::kLogResumeFailed), resumed.error().message);
    }));
    TRY_VOID(core::cloud_sync::spawn_cloud_sync_monitor(jobs.monitors, cloud_sync_services()));
    // Passes the ownership of the running threads to the caller.
    return work;
}

// Combines the stored preparation state with a view of the runtime taken at the time of the call.
core::AppResult<core::preparation::ProductPreparationStatus> AppState::product_preparation_status(std::string_view product_type, bool) const
{
    auto const runtime = runtime_manager().status();
    // A status that cannot be read counts as not ready. The object info is given as a function, so
    // it is fetched only if get_status asks for it.
    core::preparation::RuntimeView const view {
        runtime && runtime->state == infra::runtime::RuntimeState::Ready, [this] { return runtime_manager().cached_object_info(); }};
    return core::preparation::get_status(m_product_manager, m_preparation_manager, m_config, product_type, view);
}

core::preparation::PreparationServices AppState::preparation_services() const
{
    return {m_preparation_manager, m_product_manager, m_config, m_runtime_manager};
}

// Leaves the decision whether to start a run to request_preparation, and only supplies the way to
// start one.
core::AppResult<void> AppState::prepare_product(std::string_view product_type) const
{
    // The callback holds its own copy of the group handle and returns the result of the start, so
    // request_preparation learns when a run could not begin.
    return core::preparation::request_preparation(preparation_services(), product_type,
        [runs = m_background_jobs.preparation_runs](infra::background::Job run) { return runs.start(std::move(run)); });
}

// Meant for the exit, so a failure is logged and not returned. Needs the runtime manager that
// create sets.
void AppState::shutdown_runtime() const
{
    if (auto done = m_runtime_manager->shutdown_at_exit(); !done)
        app_log::warn(kTargetAppState, fmt::runtime(kWarnRuntimeShutdown), done.error().message);
    else
        app_log::info(kTargetAppState, fmt::runtime(kInfoRuntimeShutdown));
}

} // namespace velmora::app
