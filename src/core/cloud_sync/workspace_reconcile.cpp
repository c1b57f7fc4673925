/*
 * Writes the outcome of a cloud task into a product's stored workspace document and into the model
 * and scene library items. On the snapshot route, one template takes the product's lock, reads the
 * document, lets one of two patch functions edit it in memory, and writes it back only if the
 * patch reports a change. The patch functions touch neither lock nor store, so code that calls
 * them directly must hold the lock around its own read and write. The library route takes no lock
 * here and goes straight to the repository.
 */
#include "core/cloud_sync/workspace_reconcile.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/tasks/task_snapshot.h"
#include "infra/json/strict_json_parser.h"

namespace velmora::core::cloud_sync {

using nlohmann::json;

namespace {

// Grid for appended items. The right column starts one step after the left one (40 + 696 = 736),
// and the left margin also serves as the top margin.
constexpr int kColumnLeft = 40;
constexpr int kColumnRight = 736;
constexpr int kRowStep = 696;

// A clock that cannot be read gives 0, so the write goes ahead with that timestamp instead of
// failing.
std::uint64_t now_ms() { return wall_clock_ms().value_or(0); }

bool waits_for(json const& item, std::string_view child_task_id)
{
    if (!item.is_object())
        return false;
    auto const asset = item.find("assetPath");
    if (asset != item.end() && asset->is_string() && *asset == fmt::format("generating://{}", child_task_id))
        return true;
    auto const generating = item.find("generating");
    if (generating == item.end() || !generating->is_object())
        return false;
    auto const child = generating->find("childTaskId");
    return child != generating->end() && child->is_string() && *child == child_task_id;
}

// With videos not allowed, even a path with a video extension is labelled an image.
std::string_view media_type_of(std::string_view path, bool videos_allowed)
{
    return videos_allowed && workspace_output_is_video_path(path) ? "video" : "image";
}

// Handles every item waiting for the task; true when one changed.
bool patch_waiting_items(json& items, std::string_view child_task_id, TaskStatus status, std::optional<std::string> const& primary_path,
    bool videos_allowed, bool& matched)
{
    bool changed = false;
    for (auto& item : items) {
        if (!waits_for(item, child_task_id))
            continue;
        // Set even if the item then stays unchanged, as on a success without a path, so the video
        // patch can tell "nothing waits" from "nothing to change".
        matched = true;
        if (status == TaskStatus::Success && primary_path) {
            item["assetPath"] = *primary_path;
            item["assetName"] = file_name_from_path(*primary_path);
            item["mediaType"] = media_type_of(*primary_path, videos_allowed);
            // Together with the new asset path this removes both marks `waits_for` looks at, so a
            // second run for the same task no longer matches this item.
            item.erase("generating");
            changed = true;
        } else if (status == TaskStatus::Failed && item.contains("generating") && item["generating"].is_object()) {
            item["generating"]["status"] = "failed";
            changed = true;
        }
    }
    return changed;
}

AppResult<std::optional<json>> read_document(LibraryRepository const& store, std::string_view product_id, bool start_empty)
{
    auto const text = TRY(store.workspace_snapshot(product_id));
    if (!text) {
        if (!start_empty)
            return std::nullopt;
        // Exists only in memory; it reaches the store only if the patch then reports a change.
        return json {{"items", json::array()}};
    }
    // Text that is not JSON, or nests deeper than the reader allows, is left as stored.
    json document;
    if (infra::json::parse_nlohmann_within_limit(*text, document) != infra::json::ParseOutcome::Parsed)
        return std::nullopt;
    return document;
}

// Shared body of both snapshot reconciliations; `start_empty` decides whether a product without a
// snapshot gets a new document or is skipped. Having nothing to patch counts as success.
template <class Patch>
AppResult<void> reconcile(Task const& task, std::string_view child_task_id, std::string_view product_id, LibraryRepository const& store,
    bool start_empty, Patch const& patch)
{
    // Held from the read to the write, or another holder's save in between would be overwritten
    // with the older document. The pointer is declared before the guard, so the mutex outlives the
    // unlock.
    auto const lock = workspace_snapshot_lock(product_id);
    std::lock_guard guard(*lock);
    auto document = TRY(read_document(store, product_id, start_empty));
    if (!document)
        return {};
    if (patch(*document, child_task_id, task.status, resolve_task_output_primary_path(task)))
        return persist_workspace_snapshot(store, product_id, *document);
    return {};
}

} // namespace

std::map<std::string, std::string> build_product_dir_index(std::vector<std::pair<std::string, std::string>> const& products)
{
    std::map<std::string, std::string> index;
    for (auto const& [id, folder] : products) {
        auto key = normalize_path_for_match(folder);
        if (!key.empty())
            index[std::move(key)] = id;
    }
    return index;
}

// Entries are never removed, so every caller with the same id gets the same mutex for the life of
// the process. The registry's own mutex is released on return and is not held while a caller waits
// for a product's lock.
std::shared_ptr<std::mutex> workspace_snapshot_lock(std::string_view product_id)
{
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> registry;
    std::lock_guard lock(registry_mutex);
    auto found = registry.find(product_id);
    if (found == registry.end())
        found = registry.emplace(std::string(product_id), std::make_shared<std::mutex>()).first;
    return found->second;
}

bool patch_set_or_detail_snapshot(
    json& document, std::string_view child_task_id, TaskStatus status, std::optional<std::string> const& primary_path)
{
    if (!document.is_object() || !document.contains("items") || !document["items"].is_array())
        return false;
    bool matched = false;
    return patch_waiting_items(document["items"], child_task_id, status, primary_path, false, matched);
}

bool patch_workspace_video_snapshot(
    json& document, std::string_view child_task_id, TaskStatus status, std::optional<std::string> const& primary_path)
{
    // A document of the wrong shape is rebuilt around an empty list. That alone does not count as
    // a change, so a failed task leaves the stored text as it was.
    if (!document.is_object())
        document = json {{"items", json::array()}};
    if (!document.contains("items") || !document["items"].is_array())
        document["items"] = json::array();
    auto& items = document["items"];
    bool matched = false;
    auto changed = patch_waiting_items(items, child_task_id, status, primary_path, true, matched);
    if (matched || status != TaskStatus::Success || !primary_path)
        return changed;

    // Reached when no item waits for a successful task, which is also the case on a repeated run,
    // since the first one cleared the marks. Comparing normalised paths keeps the same file from
    // being appended twice.
    auto const normalized = normalize_path_for_match(*primary_path);
    for (auto const& item : items) {
        auto const asset = item.is_object() ? item.find("assetPath") : item.end();
        if (asset != item.end() && asset->is_string() && !normalized.empty()
            && normalize_path_for_match(asset->get_ref<std::string const&>()) == normalized)
            return changed;
    }
    // The count before the append picks the cell: item 0 goes to (40, 40), item 1 to (736, 40),
    // item 2 to (40, 736) and item 3 to (736, 736).
    auto const count = static_cast<int>(items.size());
    items.push_back({{"assetPath", *primary_path}, {"assetName", file_name_from_path(*primary_path)},
        {"mediaType", media_type_of(*primary_path, true)}, {"x", count % 2 == 0 ? kColumnLeft : kColumnRight},
        {"y", kColumnLeft + kRowStep * (count / 2)}, {"scaleX", 1}, {"scaleY", 1}, {"centered", false}});
    return true;
}

AppResult<void> persist_workspace_snapshot(LibraryRepository const& store, std::string_view product_id, json const& document)
{
    std::string text;
    try {
        // `dump` throws on strings that are not valid UTF-8; the exception becomes an ordinary
        // error and nothing is written.
        text = document.dump();
    } catch (json::exception const& error) {
        return format_error(kSerializeSnapshotFailed, error.what());
    }
    return store.upsert_workspace_snapshot(product_id, text, now_ms());
}

AppResult<void> reconcile_snapshot_set_or_detail_image(
    Task const& task, std::string_view child_task_id, std::string_view product_id, LibraryRepository const& store)
{
    return reconcile(task, child_task_id, product_id, store, false, patch_set_or_detail_snapshot);
}

AppResult<void> reconcile_snapshot_workspace_video_or_precise(
    Task const& task, std::string_view child_task_id, std::string_view product_id, LibraryRepository const& store)
{
    return reconcile(task, child_task_id, product_id, store, true, patch_workspace_video_snapshot);
}

void mark_library_items_success_for_task(LibraryRepository const& store, std::string_view task_id, std::string_view image_path)
{
    auto const now = now_ms();
    // Both libraries are tried for the same task id, and an error in the first does not keep the
    // second from being tried.
    for (auto const library : {LibraryRepository::Library::Model, LibraryRepository::Library::Scene})
        (void)store.mark_item_success(library, task_id, image_path, now); // an item that cannot be marked stays as it was
}

void mark_library_items_failed_for_task(
    LibraryRepository const& store, std::string_view task_id, std::optional<std::string_view> error_message)
{
    auto const now = now_ms();
    for (auto const library : {LibraryRepository::Library::Model, LibraryRepository::Library::Scene})
        (void)store.mark_item_failed(library, task_id, error_message, now); // an item that cannot be marked stays as it was
}

void reconcile_generating_library_item_with_task(TaskService const& tasks, LibraryRepository const& store, std::string_view task_id)
{
    auto const id = trim_unicode(task_id);
    if (id.empty())
        return;
    // A failed lookup and an unknown task end the same way, without a report.
    auto const loaded = tasks.get_task(id);
    if (!loaded || !*loaded)
        return;
    auto const& task = **loaded;
    switch (task.status) {
    case TaskStatus::Success:
        // A success without an output path leaves the items untouched.
        if (auto const path = resolve_task_output_primary_path(task))
            mark_library_items_success_for_task(store, id, *path);
        return;
    case TaskStatus::Failed: {
        std::optional<std::string_view> message;
        // Only a view; the text belongs to `loaded`, which lives until the function returns.
        if (task.error)
            message = *task.error;
        mark_library_items_failed_for_task(store, id, message);
        return;
    }
    case TaskStatus::Canceled: mark_library_items_failed_for_task(store, id, kCanceledLibraryMessage); return;
    default: return;
    }
}

} // namespace velmora::core::cloud_sync
