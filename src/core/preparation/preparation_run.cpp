/*
 * Carries a preparation from request to verified runtime. request_preparation queues the record
 * and spawns a thread, where run_preparation waits for the install lock and calls run_steps. That
 * starts the runtime, lets install_missing compare the package with what is present and install
 * the difference, then restarts and verifies if needed. Errors climb through the TRY macros to
 * run_preparation, which closes the record; successful paths close it themselves with
 * finish_progress.
 */
#include "core/preparation/preparation_run.h"

#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/preparation/custom_nodes.h"
#include "core/preparation/post_restart.h"
#include "core/preparation/product_readiness.h"
#include "core/preparation/python_probe.h"
#include "infra/app_log.h"
#include "infra/runtime/python_deps.h"
#include "products/runtime_env_config.h"

namespace velmora::core::preparation {

namespace {

std::string joined(std::vector<std::string> const& items) { return fmt::format("{}", fmt::join(items, ", ")); }

// The format is a run-time string, so its placeholders are not checked by the compiler. A constant
// with more placeholders than arguments makes fmt throw when the line is built.
template <class... Args>
std::string line(std::string_view format, Args&&... args)
{
    return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

// What the package still lacks, checked once before any step.
struct MissingResources {
    bool workflow = false;
    std::vector<std::string> python_packages;
    std::vector<std::string> models;
    std::vector<std::string> custom_nodes;
    // At most one of the two Python flags is set: this one needs the list of missing nodes to be
    // empty, the other needs it to be filled.
    bool python_alone = false;
    bool python_before_nodes = false;

    std::uint32_t total_steps() const
    {
        // Counts kinds of work, not items. A missing workflow, four missing models and two missing
        // nodes with Python packages declared give 1 + 1 + 1 + 0 + 1 = 4. With nothing missing the
        // total is 1, so no record shows a total of zero.
        std::uint32_t const steps = workflow + !models.empty() + !custom_nodes.empty() + python_alone + python_before_nodes;
        return steps == 0 ? 1 : steps;
    }
};

MissingResources find_missing(PreparationServices const& services, products::ProductPackageManifest const& package)
{
    auto const& dependencies = package.dependencies;
    auto const roots = services.install_roots();
    MissingResources missing;
    missing.python_packages = missing_python_packages(services.config, dependencies.python_packages);
    missing.models = missing_models(roots.runtime_root, dependencies.models);
    // Dropped first, so the node check below does not rely on a table cached before an earlier
    // install or restart.
    services.runtime->invalidate_object_info_cache();
    std::optional<nlohmann::json> node_classes;
    if (!dependencies.custom_nodes.empty()) {
        // A failed read is not an error here: the node check then gets a null table and works
        // without the class list.
        if (auto table = services.runtime->cached_object_info())
            node_classes = std::move(*table);
    }
    missing.custom_nodes
        = missing_custom_nodes(roots.runtime_root, dependencies.custom_nodes, node_classes ? &*node_classes : nullptr, true);
    missing.workflow = workflow_missing(roots.data_root, package.workflow);
    missing.python_alone = missing.custom_nodes.empty() && !missing.python_packages.empty();
    // Looks at the declared packages, not the missing ones. If one node is missing and all three
    // declared packages are present, the Python step still runs before the nodes.
    missing.python_before_nodes = !missing.custom_nodes.empty() && !dependencies.python_packages.empty();
    return missing;
}

// Enabled cloud entries, then the package's own variables on top. The log
// names the package's variables only, never a value.
void apply_environment(PreparationServices const& services, std::string_view product_type, products::ProductPackageManifest const& package)
{
    // If the entries cannot be loaded, the run goes on with none of them and the package's own
    // variables still apply.
    auto const entries = services.products.ensure_runtime_env_loaded().value_or(std::vector<products::RuntimeEnvConfigEntry> {});
    auto environment = products::runtime_env_map_from_configs(entries, services.config.runtime);
    std::vector<std::string> names;
    for (auto const& [name, value] : package.runtime.env) {
        environment.insert_or_assign(name, products::expand_runtime_env_value(value, services.config.runtime));
        names.push_back(name);
    }
    services.preparation.append_progress_log(product_type, line(kLogRuntimeEnvApplied, joined(names)));
    services.runtime->replace_env_overrides(std::move(environment));
}

// Runs the steps; `false` when nothing needs a restart.
AppResult<bool> install_steps(PreparationServices const& services, std::string_view product_type,
    products::ProductPackageManifest const& package, MissingResources const& missing)
{
    auto const& manager = services.preparation;
    auto const log = services.log_for(product_type);
    auto const progress_for = services.progress_for(product_type);
    auto const roots = services.install_roots();
    auto const stop_comfyui = [&] { return services.stop_comfyui_for_install(); };
    auto const total = missing.total_steps();
    // Raised only after a step succeeds, so each update shows the work already done: with a total
    // of 4, the models step after a workflow shows 1 of 4.
    std::uint32_t completed = 0;

    // Runs whatever the package lacks and is not counted as a step, but its result alone can call
    // for a restart.
    bool restart = TRY(infra::runtime::python_deps::ensure_runtime_torch_numpy_stack(services.config, log));
    if (missing.workflow) {
        // Each step begins with this check, so a run can end between steps without starting the
        // next one.
        TRY_VOID(services.ensure_continuing(product_type));
        auto const& workflow = package.workflow;
        manager.update_progress(
            product_type, PreparationPhase::Workflow, workflow.id, completed, total, line(kMessageInstallingWorkflow, workflow.id));
        TRY_VOID(install_workflow(roots, workflow, progress_for, services.downloads));
        manager.append_progress_log(product_type, line(kLogWorkflowInstalled, workflow.id));
        ++completed;
    }
    if (missing.python_alone) {
        TRY_VOID(services.ensure_continuing(product_type));
        manager.update_progress(product_type, PreparationPhase::PythonPackages, joined(missing.python_packages), completed, total,
            kMessageInstallingPythonPackages);
        TRY(install_product_python_packages(services.config, package, log, stop_comfyui));
        ++completed;
        // A running Python process keeps the modules it has already imported, so new packages need
        // a fresh one.
        restart = true;
    }
    // Neither this step nor the workflow step asks for a restart. A run that installs only models
    // can finish with the server left running.
    if (!missing.models.empty()) {
        TRY_VOID(services.ensure_continuing(product_type));
        auto const ids = joined(missing.models);
        manager.update_progress(product_type, PreparationPhase::Models, ids, completed, total, kMessageInstallingModels);
        TRY_VOID(install_models(roots, package.dependencies.models, missing.models, progress_for, services.downloads));
        manager.append_progress_log(product_type, line(kLogModelsInstalled, ids));
        ++completed;
    }
    if (!missing.custom_nodes.empty()) {
        TRY_VOID(services.ensure_continuing(product_type));
        manager.append_progress_log(product_type, kLogShuttingDownForNodes);
        // Stopped before both the Python and the node step, so neither changes the installation
        // under a running server.
        TRY_VOID(services.stop_comfyui_for_install());
        if (missing.python_before_nodes) {
            manager.update_progress(product_type, PreparationPhase::PythonPackages,
                joined(python_packages_to_install(services.config, package)), completed, total, kMessageInstallingPythonBeforeNodes);
            TRY(install_product_python_packages(services.config, package, log, stop_comfyui));
            ++completed;
            restart = true;
        }
        auto const ids = joined(missing.custom_nodes);
        manager.update_progress(product_type, PreparationPhase::CustomNodes, ids, completed, total, kMessageInstallingCustomNodes);
        if (TRY(install_custom_nodes(
                services.config, package.dependencies.custom_nodes, missing.custom_nodes, progress_for, log, services.downloads)))
            restart = true;
        manager.append_progress_log(product_type, line(kLogNodesInstalled, ids));
        ++completed;
    }
    // A process receives its environment when it starts, so a package with variables leads to a
    // restart on every run, even when nothing was missing.
    if (!package.runtime.env.empty()) {
        apply_environment(services, product_type, package);
        restart = true;
    }
    if (!restart) {
        manager.finish_progress(product_type, completed, total);
        return false;
    }
    // The record stays running here. run_steps closes it only after the restart and verification.
    manager.update_progress(product_type, PreparationPhase::RestartRuntime, std::nullopt, completed, total, kMessageWaitingRestart);
    return true;
}

void finish_with_total(ProductPreparationManager const& manager, std::string_view product_type)
{
    // The step count computed in install_missing is not passed back, so the total is read from the
    // record: a total of 4 ends as 4 of 4.
    if (auto const record = manager.get_progress(product_type))
        manager.finish_progress(product_type, record->total_steps, record->total_steps);
}

// Verification, and on its failure one repair, a restart and a second
// verification.
AppResult<void> verify_or_repair(PreparationServices const& services, std::string_view product_type)
{
    auto const verified = verify_post_restart(services, product_type);
    if (verified)
        return {};
    auto const repaired = attempt_manager_repair(services, product_type);
    // Both messages are kept, since the repair error alone would hide why a repair was tried.
    if (!repaired)
        return format_error(kNodeVerifyAndRepairFailed, verified.error().message, repaired.error().message);
    // The repair call succeeded but did not report a repair, so a restart is pointless and the
    // first verification error stands.
    if (!*repaired)
        return verified;
    mark_manager_repair_started(services.preparation, product_type);
    TRY(services.runtime->retry_start());
    // This second result is final; there is no loop that could repair and restart again.
    return verify_post_restart(services, product_type);
}

AppResult<void> run_steps(PreparationServices const& services, std::string_view product_type)
{
    auto& runtime = *services.runtime;
    // The run stops the server to install and starts it again itself; the
    // health probes of status polls must not start it in between.
    auto const hold = runtime.hold_auto_restart();
    // The server has to be up before the check, because find_missing asks it for its node classes.
    TRY_VOID(runtime.ensure_started());
    // False means the record is already finished, so the restart and verification are skipped.
    if (!TRY(install_missing(services, product_type)))
        return {};
    // Not every step stops the server: a run that only applied variables can arrive here with it
    // still up, and it would keep its old environment.
    runtime.stop_managed_process();
    TRY_VOID(runtime.ensure_started());
    // The value is dropped, but a failed status read ends the run before verification.
    TRY(runtime.status());
    TRY_VOID(verify_or_repair(services, product_type));
    finish_with_total(services.preparation, product_type);
    return {};
}

} // namespace

std::timed_mutex& preparation_install_lock()
{
    // One lock for the whole process, created on first use. It is a timed mutex so that waiting
    // runs can wake to look for a stop or a cancel.
    static std::timed_mutex lock;
    return lock;
}

AppResult<bool> install_missing(PreparationServices const& services, std::string_view product_type)
{
    auto const& manager = services.preparation;
    auto const package = TRY(services.local_package(product_type));
    // Without a local package there is nothing to compare, so the run ends as completed.
    if (!package) {
        manager.finish_progress(product_type, 0, 1);
        return false;
    }
    auto const missing = find_missing(services, *package);
    // Comes after the check because the total depends on it. Until then the record keeps its
    // queued message.
    manager.begin_steps(product_type, missing.total_steps(), kMessageStarted, kLogCheckingMissingResources);
    return install_steps(services, product_type, *package, missing);
}

void run_preparation(PreparationServices const& services, std::string const& product_type)
{
    auto const& manager = services.preparation;
    std::unique_lock lock(preparation_install_lock(), std::defer_lock);
    // Wakes every 100 ms. Stop is tested before cancel, so a shutdown leaves the queued record
    // untouched even if a cancel is also pending.
    while (!lock.try_lock_for(kInstallLockPoll)) {
        if (services.stop_requested())
            return;
        if (auto not_canceled = manager.ensure_not_canceled(product_type); !not_canceled) {
            manager.fail_progress(product_type, not_canceled.error().message);
            return;
        }
    }
    // The lock may have come free because a stop ended the run that held it.
    if (services.stop_requested())
        return;
    if (auto outcome = run_steps(services, product_type); !outcome) {
        infra::app_log::warn(kTargetPreparation, fmt::runtime(kWarnRunFailed), capped_value(product_type), outcome.error().message);
        // Cut off by the shutdown, the record stays running, as in a killed
        // process: the next start marks it interrupted.
        if (!services.stop_requested())
            manager.fail_progress(product_type, outcome.error().message);
    }
}

AppResult<void> request_preparation(PreparationServices const& services, std::string_view product_type, ThreadSpawner const& spawn)
{
    // Checked before anything is stored: only catalog types get a record.
    TRY(find_product(services.products, product_type));
    // A repeated request for a running product counts as success and starts no second thread.
    if (!services.preparation.queue_progress_unless_running(product_type, kMessageQueuedWaiting))
        return {};
    // The job holds its own copies of the services and the type, because it can run after this
    // call has returned.
    auto spawned = spawn([services, type = std::string(product_type)](std::stop_token stop) {
        // Captures are const in this lambda, so a second copy is needed to receive the stop token.
        auto run = services;
        run.downloads.stop = std::move(stop);
        run_preparation(run, type);
    });
    // The failure is reported through the record, not the return value. Left running, the record
    // would make every later request for this product a no-op.
    if (!spawned)
        services.preparation.fail_progress(product_type, spawned.error().message);
    return {};
}

} // namespace velmora::core::preparation
