#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/task.h"
#include "core/tasks/task_service.h"
#include "infra/db/library_reconciliation_repository.h"

// Puts a finished cloud task's result where the user waits for it: the
// placeholders of a product's workspace snapshot, and the model and scene
// items the task produces.
namespace velmora::core::cloud_sync {

inline constexpr std::string_view kSerializeSnapshotFailed = "serialize workspace snapshot failed: {}";
inline constexpr std::string_view kCanceledLibraryMessage = "任务已取消";

// Normalised product folder -> product id; a later entry of `products`
// (id, folder) wins a clash, folders that normalise to nothing are left out.
std::map<std::string, std::string> build_product_dir_index(std::vector<std::pair<std::string, std::string>> const& products);

// The lock every read-modify-write of one product's workspace snapshot
// holds, the snapshot save command included.
std::shared_ptr<std::mutex> workspace_snapshot_lock(std::string_view product_id);

// In-memory patches of a snapshot document; true when something changed.
// A success with a result path shows it in every item waiting for the task,
// a failure marks their `generating` object failed.
bool patch_set_or_detail_snapshot(
    nlohmann::json& document, std::string_view child_task_id, TaskStatus status, std::optional<std::string> const& primary_path);
// The same, images or videos by extension; a success no item waits for is
// appended in two columns, unless an item already shows that file.
bool patch_workspace_video_snapshot(
    nlohmann::json& document, std::string_view child_task_id, TaskStatus status, std::optional<std::string> const& primary_path);

using LibraryRepository = infra::db::LibraryReconciliationRepository;

[[nodiscard]] AppResult<void> persist_workspace_snapshot(
    LibraryRepository const& store, std::string_view product_id, nlohmann::json const& document);
[[nodiscard]] AppResult<void> reconcile_snapshot_set_or_detail_image(
    Task const& task, std::string_view child_task_id, std::string_view product_id, LibraryRepository const& store);
[[nodiscard]] AppResult<void> reconcile_snapshot_workspace_video_or_precise(
    Task const& task, std::string_view child_task_id, std::string_view product_id, LibraryRepository const& store);

// Lookup and write failures leave the items as they were.
void mark_library_items_success_for_task(LibraryRepository const& store, std::string_view task_id, std::string_view image_path);
void mark_library_items_failed_for_task(
    LibraryRepository const& store, std::string_view task_id, std::optional<std::string_view> error_message);
void reconcile_generating_library_item_with_task(TaskService const& tasks, LibraryRepository const& store, std::string_view task_id);

} // namespace velmora::core::cloud_sync
