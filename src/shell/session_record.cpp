/*
 * Moves one JSON object between a request body, the caller and the secure store. A body passes a
 * size check and the record reader before its object is handed on for saving. Saving and loading
 * each test for an object again, so any other value is neither written nor handed out.
 */
#include "shell/session_record.h"

#include "infra/json/json_record.h"

namespace velmora::shell {

namespace json = infra::json;

namespace {

core::AppResult<nlohmann::ordered_json> read_record_object(json::Value const& value)
{
    if (!value.as_object())
        return core::app_error(std::string(kInvalidSessionRecord));
    return value.to_nlohmann();
}

struct SessionRecordArgs {
    nlohmann::ordered_json record;

    static constexpr auto kJson = json::json_record("SessionRecordArgs", json::RecordLayout::Object,
        json::json_field("record", &SessionRecordArgs::record, read_record_object, json::Presence::Required));
};

} // namespace

// The limit counts the whole body, wrapper included: 65536 bytes pass the size check, 65537 do
// not.
core::AppResult<nlohmann::ordered_json> parse_session_record_argument(std::string_view body)
{
    // The reader's own texts may quote the input, so every failure reads the same.
    if (body.size() > kSessionRecordMaxBytes)
        return core::app_error(std::string(kInvalidSessionRecord));
    auto args = json::decode_text(body, json::read_record<SessionRecordArgs>);
    if (!args)
        return core::app_error(std::string(kInvalidSessionRecord));
    return std::move(args->record);
}

core::AppResult<std::optional<nlohmann::ordered_json>> load_session_record(infra::SecretStore const& store)
{
    auto stored = TRY(store.get(kSessionRecordKey));
    if (!stored)
        return std::nullopt;
    // With exceptions off, text that does not parse yields a discarded value, which fails the
    // object test just as an array or a number does.
    auto record = nlohmann::ordered_json::parse(*stored, nullptr, false);
    if (record.is_object())
        return record;
    // A failed removal is returned as the error, not as none.
    TRY_VOID(store.remove(kSessionRecordKey));
    return std::nullopt;
}

core::AppResult<void> save_session_record(infra::SecretStore const& store, nlohmann::ordered_json const& record)
{
    if (!record.is_object())
        return core::app_error(std::string(kInvalidSessionRecord));
    // Compact output. The replace handler writes U+FFFD for invalid UTF-8, where the default one
    // would throw.
    return store.put(kSessionRecordKey, record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

core::AppResult<void> clear_session_record(infra::SecretStore const& store) { return store.remove(kSessionRecordKey); }

} // namespace velmora::shell
