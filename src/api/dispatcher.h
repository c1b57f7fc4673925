#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "api/command_answer.h"
#include "api/command_executors.h"
#include "api/command_table.h"
#include "app_state/app_state.h"
#include "infra/json/strict_json.h"

namespace velmora::api {

using Responder = std::function<void(CommandReply)>;

// The argument the command reads (JSON null for commands without one),
// already taken out of the argument object.
using CommandBody = std::function<CommandReply(app::AppState const& state, infra::json::Value const& argument)>;

// Raw bytes sent in place of a JSON argument object.
struct BytesArguments {
    std::string bytes;
};
using CommandArguments = std::variant<infra::json::Value, BytesArguments>;

// Reads a call's body: a JSON object becomes the argument object, anything
// else counts as a bytes payload; JSON nested past the reader's limit is
// refused with the reader's error.
std::expected<CommandArguments, std::string> arguments_from_body(std::string_view body);

// What a command answers from memory without waiting, when it can.
using HeldCommandBody = std::function<std::optional<CommandAnswer>(app::AppState const& state)>;

class CommandRegistry {
public:
    void add(std::string_view name, CommandBody body);
    void add_held(std::string_view name, HeldCommandBody body);
    // The command's body runs on the delivering thread for the arguments
    // `answers_inline` accepts.
    void add_inline(std::string_view name, InlineWhen answers_inline);
    CommandBody const* find(std::string_view name) const;
    HeldCommandBody const* find_held(std::string_view name) const;
    InlineWhen find_inline(std::string_view name) const;

private:
    std::map<std::string, CommandBody, std::less<>> m_bodies;
    std::map<std::string, HeldCommandBody, std::less<>> m_held_bodies;
    std::map<std::string, InlineWhen, std::less<>> m_inline;
};

// Routes a named call to its command, runs it where the table says and
// answers through the responder exactly once. A command that can answer from
// memory, or whose call is a short read, answers on the calling thread
// instead. Keeps no state between calls; every call works on the one
// application state.
class Dispatcher {
public:
    Dispatcher(app::AppState state, std::shared_ptr<CommandExecutors> executors, CommandRegistry registry);

    // False (and answered "Command {} not found") for a name outside the
    // table or without a body in the registry.
    bool dispatch(std::string_view name, CommandArguments arguments, Responder respond) const;

    app::AppState const& state() const { return *m_state; }

private:
    // Shared with the jobs still queued, which may outlive the dispatcher.
    std::shared_ptr<app::AppState const> m_state;
    std::shared_ptr<CommandExecutors> m_executors;
    std::shared_ptr<CommandRegistry const> m_registry;
};

} // namespace velmora::api
