#include "shell/session_record.h"

#include "infra/json/field_readers.h"

namespace velmora::shell {

namespace json = infra::json;

namespace {

core::AppResult<nlohmann::ordered_json> read_record_object(json::Value const& value)
{
    if (!value.as_object())
        return core::app_error(std::string(kInvalidSessionRecord));
    return value.to_nlohmann();
}

} // namespace

core::AppResult<nlohmann::ordered_json> parse_session_record_argument(std::string_view body)
{
    // The reader's own texts may quote the input, so every failure reads the same.
    if (body.size() > kSessionRecordMaxBytes)
        return core::app_error(std::string(kInvalidSessionRecord));
    nlohmann::ordered_json record;
    json::FieldSpec const fields[] {json::field("record", record, read_record_object, json::Presence::Required)};
    if (!json::decode_text(body, [&](json::Value const& root) { return json::decode_object(root, "SessionRecordArgs", fields); }))
        return core::app_error(std::string(kInvalidSessionRecord));
    return record;
}

core::AppResult<std::optional<nlohmann::ordered_json>> load_session_record(infra::SecretStore const& store)
{
    auto stored = TRY(store.get(kSessionRecordKey));
    if (!stored)
        return std::nullopt;
    auto record = nlohmann::ordered_json::parse(*stored, nullptr, false);
    if (record.is_object())
        return record;
    TRY_VOID(store.remove(kSessionRecordKey));
    return std::nullopt;
}

core::AppResult<void> save_session_record(infra::SecretStore const& store, nlohmann::ordered_json const& record)
{
    if (!record.is_object())
        return core::app_error(std::string(kInvalidSessionRecord));
    return store.put(kSessionRecordKey, record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

core::AppResult<void> clear_session_record(infra::SecretStore const& store) { return store.remove(kSessionRecordKey); }

} // namespace velmora::shell
