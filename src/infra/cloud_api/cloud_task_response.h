#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_value.h"

namespace velmora::infra::cloud_api {

// The cloud service's record of one task.
struct CloudTaskResponse {
    std::string id;
    std::optional<std::string> client_task_id;
    std::string provider;
    std::string provider_task_id;
    std::optional<std::string> inference_model_key;
    std::string status;
    std::optional<std::string> result_text;
    // JSON null reads as none.
    std::optional<nlohmann::json> output;
    std::optional<std::string> error_message;
    std::optional<std::uint64_t> poll_after_ms;

    static core::AppResult<CloudTaskResponse> decode(json::Value const& value);
};

core::AppResult<CloudTaskResponse> read_cloud_task_response(std::string_view text);
core::AppResult<std::vector<CloudTaskResponse>> read_cloud_task_responses(std::string_view text);

} // namespace velmora::infra::cloud_api
