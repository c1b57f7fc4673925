/*
 * Describes one cloud task as the service reports it and declares the readers for a single record
 * and for a list. The field table inside the struct drives the decoding: it ties each JSON name to
 * a member, a value reader and, where needed, a required mark.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::infra::cloud_api {

// The cloud service's record of one task.
struct CloudTaskResponse {
    std::string id;
    std::optional<std::string> client_task_id;
    std::string provider;
    std::string provider_task_id;
    std::optional<std::string> inference_model_key;
    // Kept as the service's own text, so a status this program does not know still decodes and its
    // meaning is left to the caller.
    std::string status;
    std::optional<std::string> result_text;
    // JSON null reads as none.
    std::optional<nlohmann::json> output;
    std::optional<std::string> error_message;
    // Unsigned, and none when the service sends null; callers need a delay of their own for that
    // case.
    std::optional<std::uint64_t> poll_after_ms;

    // A member without an entry here is never filled. Four entries are marked required: `id`,
    // `provider`, `providerTaskId` and `status`; the rest are optional members, so a task with no
    // result or error yet can still be read.
    static constexpr auto kJson = json::json_record("CloudTaskResponse", json::RecordLayout::Object,
        json::json_field("id", &CloudTaskResponse::id, json::read_string, json::Presence::Required),
        json::json_field("clientTaskId", &CloudTaskResponse::client_task_id, json::read_optional_string),
        json::json_field("provider", &CloudTaskResponse::provider, json::read_string, json::Presence::Required),
        json::json_field("providerTaskId", &CloudTaskResponse::provider_task_id, json::read_string, json::Presence::Required),
        json::json_field("inferenceModelKey", &CloudTaskResponse::inference_model_key, json::read_optional_string),
        json::json_field("status", &CloudTaskResponse::status, json::read_string, json::Presence::Required),
        json::json_field("resultText", &CloudTaskResponse::result_text, json::read_optional_string),
        json::json_field("output", &CloudTaskResponse::output, json::nullable(json::read_any)),
        json::json_field("errorMessage", &CloudTaskResponse::error_message, json::read_optional_string),
        json::json_field("pollAfterMs", &CloudTaskResponse::poll_after_ms, json::nullable(json::read_u64)));
};

core::AppResult<CloudTaskResponse> read_cloud_task_response(std::string_view text);
core::AppResult<std::vector<CloudTaskResponse>> read_cloud_task_responses(std::string_view text);

} // namespace velmora::infra::cloud_api
