#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/task.h"
#include "core/tasks/scheduler.h"
#include "core/tasks/task_creation.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_token_store.h"
#include "products/product_manager.h"

namespace velmora::core {

// Task creation, retry and cancel over the services they need: sequences of
// repository statements whose status conditions decide the outcome when a
// worker changes a task meanwhile. A view: the services must outlive it.
class TaskActions {
public:
    TaskActions(
        products::ProductManager const& products, TaskService const& tasks, TaskTokenStore const& tokens, Scheduler const& scheduler)
        : m_products(products)
        , m_tasks(tasks)
        , m_tokens(tokens)
        , m_scheduler(scheduler)
    {
    }

    // Validates, prices, stores and queues one task.
    [[nodiscard]] AppResult<Task> create_task(TaskInput request) const;
    // A group root with one child per input, all stored or none.
    [[nodiscard]] AppResult<CreateTaskGroupResult> create_task_group(
        std::string_view product_type, std::vector<nlohmann::json> inputs, std::optional<std::string> access_token) const;
    // A group root retries its failed and canceled children.
    [[nodiscard]] AppResult<Task> retry_task(std::string_view task_id) const;
    // A group root cancels the children that can be.
    [[nodiscard]] AppResult<std::optional<Task>> cancel_task(std::string_view task_id) const;

private:
    infra::db::TaskRepository const& repository() const { return m_tasks.repository(); }

    products::ProductManager const& m_products;
    TaskService const& m_tasks;
    TaskTokenStore const& m_tokens;
    Scheduler const& m_scheduler;
};

} // namespace velmora::core
