#pragma once

#include <span>
#include <string_view>

namespace velmora::api {

inline constexpr std::string_view kBackgroundJoinFailed = "background task join failed: {}";
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kMissingRequiredKey = "command {} missing required key {}";
inline constexpr std::string_view kBytesPayload = "command {} expected a value for key {} but the IPC call used a bytes payload";
// Answer of a command whose owning service is not part of this build yet.
inline constexpr std::string_view kCommandNotAvailable = "command {} is not available yet";

// The one argument a command reads from the call's argument object.
enum class ArgumentStyle { None, Payload, Locale, Path, Skipped };

enum class CommandKind {
    Sync,                // completes on the thread that delivered the call
    AsyncBlockingRunApp, // state cloned, body on the blocking pool
    AsyncBlockingDirect, // the command hands its own work to the blocking pool
    AsyncRuntime,        // body runs on the asynchronous runtime
};

struct CommandSpec {
    std::string_view name;
    ArgumentStyle argument;
    CommandKind kind;
    int owner_subsystem;
    bool takes_state;
    // Answer when the blocking job ends abnormally; empty for other kinds.
    std::string_view join_failure_text;
};

std::span<CommandSpec const> command_table();
// Exact, case-sensitive lookup.
CommandSpec const* find_command(std::string_view name);
std::string_view argument_key(ArgumentStyle style);

} // namespace velmora::api
