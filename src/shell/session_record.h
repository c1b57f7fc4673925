#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/secret_store.h"

// The web UI's signed-in session record, kept in the secure store under one
// key. It holds the user's tokens, so no error text or log line ever quotes
// it.
namespace velmora::shell {

inline constexpr std::string_view kSessionRecordKey = "velmora-auth-session";
inline constexpr std::size_t kSessionRecordMaxBytes = 64 * 1024;
inline constexpr std::string_view kInvalidSessionRecord = "invalid session record: an object `record` of at most 65536 bytes is expected";

// The argument object of the save call: {"record": {...}}.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> parse_session_record_argument(std::string_view body);

// None when nothing is stored; a stored value that is not a JSON object is
// removed and counts as none.
[[nodiscard]] core::AppResult<std::optional<nlohmann::ordered_json>> load_session_record(infra::SecretStore const& store);
[[nodiscard]] core::AppResult<void> save_session_record(infra::SecretStore const& store, nlohmann::ordered_json const& record);
[[nodiscard]] core::AppResult<void> clear_session_record(infra::SecretStore const& store);

} // namespace velmora::shell
