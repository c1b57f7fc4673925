#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/command_answer.h"
#include "infra/json/json_record.h"
#include "infra/json/strict_json.h"

namespace velmora::app {
class AppState;
}

namespace velmora::infra {
class Launcher;
}

namespace velmora::api {

inline constexpr std::string_view kBackgroundJoinFailed = "background task join failed: {}";
// Join text of the commands that hand their own work to the blocking pool,
// after the command's name.
inline constexpr std::string_view kCommandJoinFailedSuffix = " join: {}";
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kMissingRequiredKey = "command {} missing required key {}";
inline constexpr std::string_view kBytesPayload = "command {} expected a value for key {} but the IPC call used a bytes payload";

// The one argument a command reads from the call's argument object.
enum class ArgumentStyle { None, Payload, Locale, Path, Skipped };

enum class CommandKind {
    Sync, // completes on the thread that delivered the call
    AsyncBlockingRunApp, // state cloned, body on the blocking pool
    AsyncBlockingDirect, // the command hands its own work to the blocking pool
    AsyncRuntime, // body runs on the asynchronous runtime
};

// The part of the backend whose services a command's body calls.
enum class Subsystem { SettingsAndFiles, Tasks, Runtime, ProductPreparation, Libraries, MediaTools, Analysis };

// Whether the body reads the application state or works on its argument alone.
enum class TakesState { No, Yes };

// What a body is handed besides its argument.
struct CommandContext {
    std::string_view name;
    app::AppState const& state;
    infra::Launcher& launcher;
};

// What a body's last parameter takes from the call.
enum class BodyArgument { None, Payload, Text, Flag };

using HeldBody = std::optional<CommandAnswer> (*)(app::AppState const& state);
// Whether a call with this argument is a short read of the database, which
// the thread that delivered the call runs itself instead of handing it on.
using InlineWhen = bool (*)(infra::json::Value const& argument);

// A command body with its argument decoding.
struct CommandHandler {
    CommandReply (*run)(CommandContext const& context, infra::json::Value const& argument);
    BodyArgument argument;
    // The payload's keys in field order.
    std::span<infra::json::JsonKey const> payload_keys;
    // The answer from what the services hold in memory, given without
    // waiting on anything; none when the body has to run. Null for bodies
    // that always run.
    HeldBody run_held;
    // Null for bodies that always run where their kind says.
    InlineWhen answers_inline;
};

// How a command runs; a blocking command may word its join failure itself.
struct Execution {
    constexpr Execution(CommandKind kind, std::string_view custom_join_failure_text = {})
        : kind(kind)
        , custom_join_failure_text(custom_join_failure_text)
    {
    }

    CommandKind kind;
    std::string_view custom_join_failure_text;
};

struct CommandSpec {
    constexpr CommandSpec(std::string_view name, ArgumentStyle argument, Execution execution, Subsystem owner, TakesState takes_state,
        CommandHandler const* handler)
        : name(name)
        , argument(argument)
        , kind(execution.kind)
        , owner(owner)
        , takes_state(takes_state)
        , handler(handler)
        , custom_join_failure_text(execution.custom_join_failure_text)
    {
    }

    std::string_view name;
    ArgumentStyle argument;
    CommandKind kind;
    Subsystem owner;
    TakesState takes_state;
    CommandHandler const* handler;
    std::string_view custom_join_failure_text;
};

std::span<CommandSpec const> command_table();
// Exact, case-sensitive lookup.
CommandSpec const* find_command(std::string_view name);
std::string_view argument_key(ArgumentStyle style);
// Answer when the blocking job ends abnormally; empty for other kinds.
std::string join_failure_text(CommandSpec const& spec);
// Formats the argument-error answer for `key` of `command`.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

} // namespace velmora::api
