#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/secret_store.h"

namespace velmora::core {

// The cloud access token of each task, by task id, in protected storage;
// never part of a task row or record. Safe to call from any thread.
class TaskTokenStore {
public:
    explicit TaskTokenStore(infra::SecretStore store)
        : m_store(std::move(store))
    {
    }

    [[nodiscard]] AppResult<void> put(std::string_view task_id, std::string_view token) const;
    [[nodiscard]] AppResult<std::optional<std::string>> get(std::string_view task_id) const;
    [[nodiscard]] AppResult<void> remove(std::string_view task_id) const;
    // Removes the tokens of tasks that `is_task` does not know (left by a
    // crash between storing a token and its task); the count removed.
    [[nodiscard]] AppResult<std::size_t> forget_orphans(std::function<AppResult<bool>(std::string_view task_id)> const& is_task) const;

private:
    infra::SecretStore m_store;
};

} // namespace velmora::core
