#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/preparation/preparation_services.h"
#include "infra/background/job_group.h"

// The preparation run of one product: what is missing is installed in a
// fixed order, the runtime restarted when the server is affected, then the
// nodes verified, with one repair.
namespace velmora::core::preparation {

inline constexpr std::string_view kMessageStarted = "started";
inline constexpr std::string_view kLogCheckingMissingResources = "checkingMissingResources";
inline constexpr std::string_view kMessageInstallingWorkflow = "installingWorkflow:{}";
inline constexpr std::string_view kLogWorkflowInstalled = "workflowInstalled:{}";
inline constexpr std::string_view kMessageInstallingPythonPackages = "installingPythonPackages";
inline constexpr std::string_view kMessageInstallingModels = "installingModels";
inline constexpr std::string_view kLogModelsInstalled = "modelsInstalled:{}";
inline constexpr std::string_view kLogShuttingDownForNodes = "shuttingDownComfyuiForNodes";
inline constexpr std::string_view kMessageInstallingPythonBeforeNodes = "installingPythonBeforeNodes";
inline constexpr std::string_view kMessageInstallingCustomNodes = "installingCustomNodes";
inline constexpr std::string_view kLogNodesInstalled = "nodesInstalled:{}";
inline constexpr std::string_view kLogRuntimeEnvApplied = "runtimeEnvApplied:{}";
inline constexpr std::string_view kMessageWaitingRestart = "waitingRestart";
inline constexpr std::string_view kNodeVerifyAndRepairFailed = "app_state_node_verify_and_repair_failed:{}|{}";
inline constexpr std::string_view kTargetPreparation = "velmora_ai_lib::core::preparation";
inline constexpr std::string_view kWarnRunFailed = "product preparation of {} ended: {}";

// How often a run waiting for the install lock looks for a cancel request.
inline constexpr std::chrono::milliseconds kInstallLockPoll {100};

// Held by a run from its runtime start to its verification: two runs never
// stop, restart or install into the one managed runtime at once.
std::timed_mutex& preparation_install_lock();

// Checks what the product lacks and installs it. True when ComfyUI must be
// restarted and the product verified; false when the record was finished
// here. A step's error is returned; the record is not ended.
[[nodiscard]] AppResult<bool> install_missing(PreparationServices const& services, std::string_view product_type);

// The run thread's body: waits for the install lock (the record stays
// queued; a cancel ends it), then starts the runtime, installs, restarts,
// verifies and repairs once. Every outcome ends the record, except the
// application's stop request (see `PreparationServices::stop_requested`),
// after which the run ends writing nothing more.
void run_preparation(PreparationServices const& services, std::string const& product_type);

using ThreadSpawner = std::function<AppResult<void>(infra::background::Job)>;

// The request: queues a run and starts its thread, unless the product's
// record is running; the thread's stop token becomes the run's. A type the
// catalog lacks is refused before anything is stored. A thread that cannot be
// started fails the record.
[[nodiscard]] AppResult<void> request_preparation(
    PreparationServices const& services, std::string_view product_type, ThreadSpawner const& spawn);

} // namespace velmora::core::preparation
