/*
 * Fills a task database by running a Python script in the database's folder and turning a non-zero
 * exit into an exception carrying its standard error.
 */
#include "support/task_store.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace velmora::testing {

void fill_task_store(std::filesystem::path const& database, int task_count, int seed, int pipelines, TaskStates states)
{
    // -B keeps Python from writing bytecode caches beside the imported modules.
    std::vector<std::string> arguments {VELMORA_PYTHON3, "-B", VELMORA_TASK_STORE_SCRIPT, "--tasks", std::to_string(task_count), "--seed",
        std::to_string(seed), "--pipelines", std::to_string(pipelines)};
    if (states == TaskStates::Live)
        arguments.emplace_back("--live");
    // "--" ends the options, so the path is read as positional.
    arguments.insert(arguments.end(), {"--", database.string()});
    auto const result = run_process(arguments, {}, database.parent_path());
    if (result.exit_status != 0)
        throw std::runtime_error("task store generation failed: " + result.standard_error);
}

} // namespace velmora::testing
