#include "infra/cloud_api/cloud_task_response.h"

#include "infra/json/decode_errors.h"
#include "infra/json/field_readers.h"

namespace velmora::infra::cloud_api {

using json::FieldSpec;
using json::Presence;
using json::Value;

namespace {

template <class Reader>
auto nullable(Reader reader)
{
    return [reader](Value const& value) -> core::AppResult<std::optional<typename decltype(reader(value))::value_type>> {
        if (value.is_null())
            return std::nullopt;
        return TRY(reader(value));
    };
}

core::AppResult<std::optional<nlohmann::json>> read_output(Value const& value)
{
    if (value.is_null())
        return std::nullopt;
    return nlohmann::json(value.to_nlohmann());
}

} // namespace

core::AppResult<CloudTaskResponse> CloudTaskResponse::decode(Value const& value)
{
    CloudTaskResponse record;
    FieldSpec const fields[] = {
        json::field("id", record.id, json::read_string, Presence::Required),
        json::field("clientTaskId", record.client_task_id, json::read_optional_string),
        json::field("provider", record.provider, json::read_string, Presence::Required),
        json::field("providerTaskId", record.provider_task_id, json::read_string, Presence::Required),
        json::field("inferenceModelKey", record.inference_model_key, json::read_optional_string),
        json::field("status", record.status, json::read_string, Presence::Required),
        json::field("resultText", record.result_text, json::read_optional_string),
        json::field("output", record.output, read_output),
        json::field("errorMessage", record.error_message, json::read_optional_string),
        json::field("pollAfterMs", record.poll_after_ms, nullable(json::read_u64)),
    };
    TRY_VOID(json::decode_object(value, "CloudTaskResponse", fields));
    return record;
}

core::AppResult<CloudTaskResponse> read_cloud_task_response(std::string_view text)
{
    return json::decode_text(text, CloudTaskResponse::decode);
}

core::AppResult<std::vector<CloudTaskResponse>> read_cloud_task_responses(std::string_view text)
{
    return json::decode_text(text, [](Value const& root) -> core::AppResult<std::vector<CloudTaskResponse>> {
        auto const* items = root.as_array();
        if (items == nullptr)
            return json::invalid_type(root, "a sequence");
        std::vector<CloudTaskResponse> records;
        records.reserve(items->size());
        for (auto const& item : *items)
            records.push_back(TRY(CloudTaskResponse::decode(item)));
        return records;
    });
}

} // namespace velmora::infra::cloud_api
