/*
 * Keeps one token per task in the underlying store; every operation builds its key with the same
 * helper, giving "task-token:task-42" for "task-42", so a changed prefix would lose stored
 * entries.
 */
#include "core/task_token_store.h"

#include <fmt/format.h>

namespace velmora::core {

namespace {

std::string entry_key(std::string_view task_id) { return fmt::format("task-token:{}", task_id); }

} // namespace

AppResult<void> TaskTokenStore::put(std::string_view task_id, std::string_view token) const
{
    return m_store.put(entry_key(task_id), token);
}

AppResult<std::optional<std::string>> TaskTokenStore::get(std::string_view task_id) const { return m_store.get(entry_key(task_id)); }

AppResult<void> TaskTokenStore::remove(std::string_view task_id) const { return m_store.remove(entry_key(task_id)); }

} // namespace velmora::core
