#pragma once

#include <nlohmann/json.hpp>

namespace velmora::core::executor {

// What an executor hands back to its worker; a failure is an AppError instead.
struct ExecutionOutcome {
    enum class Kind {
        // The task is done; `output` is its output record.
        Completed,
        // The task runs on remotely and is finished by the cloud sync.
        Submitted,
        Canceled,
    };

    Kind kind = Kind::Completed;
    nlohmann::json output {};

    static ExecutionOutcome completed(nlohmann::json output) { return {Kind::Completed, std::move(output)}; }
};

} // namespace velmora::core::executor
