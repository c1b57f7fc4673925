/*
 * Defines the records through which the runtime shows its condition, and the functions that move
 * them to and from JSON and log files. Each struct carries a kJson table that pairs its members
 * with JSON names; enum members go through the name functions declared first, so they appear as
 * text. Events make a round trip: append_event_line stores one per line, read_event_file gets
 * recent ones back, and RuntimeEvent::parse decides whether a line counts as one. read_tail serves
 * the plain text logs.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

// The runtime's observable records: status, events and log tails.
namespace velmora::infra::runtime {

// The coarse state, kept beside the finer RuntimeBootstrapStep. Ready and Failed occur in both
// enums and nothing in RuntimeStatus links the two members, so code that changes one has to set
// the other as well.
enum class RuntimeState { Preparing, Ready, Failed, Skipped };
enum class RuntimeBootstrapStep { Initializing, EnsuringRuntime, StartingProcess, WaitingHealthcheck, Ready, Failed, NotInstalled };
enum class RuntimeEventLevel { Info, Warn, Error };

// Gives the JSON value of "state" through RuntimeStatus::kJson, whereas state_type_name serves the
// log line. A changed spelling here reaches whoever reads the JSON.
std::string_view state_name(RuntimeState state);
std::string_view step_name(RuntimeBootstrapStep step);
// "Preparing", "WaitingHealthcheck": the forms of the status log line.
std::string_view state_type_name(RuntimeState state);
std::string_view step_type_name(RuntimeBootstrapStep step);
std::string_view level_name(RuntimeEventLevel level);
// Inverse of level_name, used by RuntimeEvent::kJson. Both must know the same spellings, since a
// level that is written but not accepted here makes the stored event line unreadable.
core::AppResult<RuntimeEventLevel> read_level(json::Value const& value);

struct RuntimeStatus {
    RuntimeState state = RuntimeState::Preparing;
    RuntimeBootstrapStep bootstrap_step = RuntimeBootstrapStep::Initializing;
    bool healthy = false;
    bool managed = false;
    bool using_external_overrides = false;
    std::optional<std::string> message;
    std::string comfyui_base_url;
    std::string runtime_root;
    std::string data_root;
    std::string logs_dir;
    std::string manifest_path;
    std::optional<std::string> runtime_version;
    std::optional<std::string> install_mode;
    std::uint32_t restart_count = 0;
    // Optional, so that no value stays distinct from 0, which now_ts can return for a clock set
    // before the epoch.
    std::optional<std::uint64_t> last_restart_attempt_at;
    std::uint64_t last_checked_at = 0;

    using Self = RuntimeStatus;
    // Stands after the members and after state_name and step_name because a static member's
    // initializer sees only what is declared above it. Two fields name a writer and none names a
    // reader, unlike in RuntimeEvent.
    static constexpr auto kJson = json::json_record("RuntimeStatus", json::RecordLayout::Object,
        json::json_field("state", &Self::state).written_by(state_name),
        json::json_field("bootstrapStep", &Self::bootstrap_step).written_by(step_name), json::json_field("healthy", &Self::healthy),
        json::json_field("managed", &Self::managed), json::json_field("usingExternalOverrides", &Self::using_external_overrides),
        json::json_field("message", &Self::message), json::json_field("comfyuiBaseUrl", &Self::comfyui_base_url),
        json::json_field("runtimeRoot", &Self::runtime_root), json::json_field("dataRoot", &Self::data_root),
        json::json_field("logsDir", &Self::logs_dir), json::json_field("manifestPath", &Self::manifest_path),
        json::json_field("runtimeVersion", &Self::runtime_version), json::json_field("installMode", &Self::install_mode),
        json::json_field("restartCount", &Self::restart_count), json::json_field("lastRestartAttemptAt", &Self::last_restart_attempt_at),
        json::json_field("lastCheckedAt", &Self::last_checked_at));
};

struct RuntimeEvent {
    std::uint64_t timestamp = 0;
    RuntimeEventLevel level = RuntimeEventLevel::Info;
    std::string kind;
    std::string message;

    // All four fields are Required and name their reader, so an object without "kind", say, is no
    // valid event.
    static constexpr auto kJson = json::json_record("RuntimeEvent", json::RecordLayout::Object,
        json::json_field("timestamp", &RuntimeEvent::timestamp, json::read_u64, json::Presence::Required),
        json::json_field("level", &RuntimeEvent::level, read_level, json::Presence::Required).written_by(level_name),
        json::json_field("kind", &RuntimeEvent::kind, json::read_string, json::Presence::Required),
        json::json_field("message", &RuntimeEvent::message, json::read_string, json::Presence::Required));

    // nullopt for a line that is not one event.
    static std::optional<RuntimeEvent> parse(std::string_view line);
    bool operator==(RuntimeEvent const&) const = default;
};

// The event log appears by path alone, with no tail; its content is available as decoded events
// from read_event_file. A tail taken from read_tail can be its note on a missing or empty file
// rather than log text.
struct RuntimeLogs {
    std::string stdout_path;
    std::string stderr_path;
    std::string app_log_path;
    std::string events_log_path;
    std::string stdout_tail;
    std::string stderr_tail;
    std::string app_log_tail;
    std::uint64_t fetched_at = 0;

    using Self = RuntimeLogs;
    static constexpr auto kJson = json::json_record("RuntimeLogs", json::RecordLayout::Object,
        json::json_field("stdoutPath", &Self::stdout_path), json::json_field("stderrPath", &Self::stderr_path),
        json::json_field("appLogPath", &Self::app_log_path), json::json_field("eventsLogPath", &Self::events_log_path),
        json::json_field("stdoutTail", &Self::stdout_tail), json::json_field("stderrTail", &Self::stderr_tail),
        json::json_field("appLogTail", &Self::app_log_tail), json::json_field("fetchedAt", &Self::fetched_at));
};

// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t now_ts();

// The last 80 lines of a log file, or a note that it is missing or empty.
[[nodiscard]] core::AppResult<std::string> read_tail(std::filesystem::path const& path);
// The events of the last 40 lines of the event log.
[[nodiscard]] core::AppResult<std::vector<RuntimeEvent>> read_event_file(std::filesystem::path const& path);
// Appends one line; a single write, so lines of two threads never mix.
[[nodiscard]] core::AppResult<void> append_event_line(std::filesystem::path const& path, RuntimeEvent const& event);

} // namespace velmora::infra::runtime
