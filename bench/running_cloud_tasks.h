#pragma once

// Cloud tasks the fake cloud keeps running, for the benchmarks of sync passes.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/task.h"
#include "core/tasks/task_token_store.h"
#include "infra/cloud_api/task_client.h"
#include "infra/config/app_config.h"
#include "infra/db/task_repository.h"

namespace velmora::bench {

// Creates `count` tasks at the cloud of `config` with `token`, stores each as
// a running local task carrying its remote id, and keeps its token; gives the
// remote ids. Throws on the first failure.
inline std::vector<std::string> add_running_cloud_tasks(infra::config::AppConfig const& config, std::string const& token,
    infra::db::TaskRepository const& tasks, core::TaskTokenStore const& tokens, int count)
{
    std::vector<std::string> remote_ids;
    for (int i = 0; i < count; ++i) {
        auto task = core::Task::create({.product_type = "cloud.main_image", .executor_type = core::ExecutorType::Cloud}).value();
        auto const remote = infra::cloud_api::create_task(config, token, task.product_type, task.id, nlohmann::json::object()).value();
        task.status = core::TaskStatus::Running;
        task.output = nlohmann::json {{"cloudTaskId", remote.id}, {"provider", remote.provider}};
        tasks.insert_task(task).value();
        tokens.put(task.id, token).value();
        remote_ids.push_back(remote.id);
    }
    return remote_ids;
}

} // namespace velmora::bench
