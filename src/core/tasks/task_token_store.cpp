/*
 * Keeps task tokens in a secret store under prefixed keys, so that forget_orphans can tell them
 * from other entries and take the task id back out of the key.
 */
#include "core/tasks/task_token_store.h"

#include <fmt/format.h>

namespace velmora::core {

namespace {

constexpr std::string_view kEntryPrefix = "task-token:";

std::string entry_key(std::string_view task_id) { return fmt::format("{}{}", kEntryPrefix, task_id); }

} // namespace

AppResult<void> TaskTokenStore::put(std::string_view task_id, std::string_view token) const
{
    return m_store.put(entry_key(task_id), token);
}

AppResult<std::optional<std::string>> TaskTokenStore::get(std::string_view task_id) const { return m_store.get(entry_key(task_id)); }

AppResult<void> TaskTokenStore::remove(std::string_view task_id) const { return m_store.remove(entry_key(task_id)); }

AppResult<std::size_t> TaskTokenStore::forget_orphans(std::function<AppResult<bool>(std::string_view task_id)> const& is_task) const
{
    std::size_t removed = 0;
    for (auto const& key : TRY(m_store.keys())) {
        // For "task-token:42", is_task is asked about "42". An error from it ends the sweep
        // instead of counting as an unknown task, so a failed lookup removes no token.
        if (!key.starts_with(kEntryPrefix) || TRY(is_task(std::string_view(key).substr(kEntryPrefix.size()))))
            continue;
        TRY_VOID(m_store.remove(key));
        ++removed;
    }
    return removed;
}

} // namespace velmora::core
