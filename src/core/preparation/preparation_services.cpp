/*
 * Supplies a preparation run with its log and progress callbacks, its install folders and the
 * product's package, and holds the checks that end a run early. The callbacks keep their own
 * copies of the manager and the product type, so they can be stored and called later. Steps that
 * can fail return an AppResult, which carries the error to the caller.
 */
#include "core/preparation/preparation_services.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/base/error_format.h"
#include "core/preparation/product_readiness.h"
#include "infra/config/app_paths.h"
#include "infra/runtime/port_cleanup.h"

namespace velmora::core::preparation {

namespace {

constexpr std::chrono::milliseconds kPortReleasePause {400};

} // namespace

PythonLog PreparationServices::log_for(std::string_view product_type) const
{
    // The type is copied into a string because the view passed in may be gone when the closure
    // runs.
    return [manager = preparation, type = std::string(product_type)](std::string_view line) { manager.append_progress_log(type, line); };
}

ProgressFor PreparationServices::progress_for(std::string_view product_type) const
{
    return [manager = preparation, type = std::string(product_type)](
               std::string const& label) { return manager.download_progress(type, label); };
}

InstallRoots PreparationServices::install_roots() const
{
    return {infra::config::resolve_app_relative_path(config.runtime.data_root),
        infra::config::resolve_app_relative_path(config.runtime.runtime_root)};
}

AppResult<std::optional<products::ProductPackageManifest>> PreparationServices::local_package(std::string_view product_type) const
{
    auto const product = TRY(find_product(products, product_type));
    if (product.execution_mode == products::ExecutionMode::Cloud)
        return std::nullopt;
    if (!product.product_package_ref)
        return format_error(kMissingPackageRef, product_type);
    auto package = products.get_product_package(*product.product_package_ref);
    if (!package)
        return format_error(kPackageNotFound, *product.product_package_ref);
    return package;
}

AppResult<void> PreparationServices::ensure_continuing(std::string_view product_type) const
{
    // The application's stop is tested first, so with both requests pending the error is
    // kRunStopped.
    if (stop_requested())
        return app_error(std::string(kRunStopped));
    return preparation.ensure_not_canceled(product_type);
}

AppResult<void> PreparationServices::stop_comfyui_for_install() const
{
    runtime->stop_managed_process();
    runtime->invalidate_object_info_cache();
    // Catches processes that still listen after the managed one was stopped; if this fails, the
    // error is returned without the pause.
    TRY_VOID(infra::runtime::port_cleanup::kill_processes_listening_on_tcp_port(config.runtime.comfyui_port));
    std::this_thread::sleep_for(kPortReleasePause);
    return {};
}

} // namespace velmora::core::preparation
