/*
 * Renders the command table as JSON by walking its rows and translating kinds and keys into text;
 * ordered_json keeps members in the order written, so the dumped document has a stable layout.
 */
#include "api/command_table_export.h"

#include <algorithm>
#include <utility>

#include "api/command_table.h"

namespace velmora::api {

namespace {

constexpr std::pair<CommandKind, std::string_view> kKindNames[] = {
    {CommandKind::Sync, "sync"},
    {CommandKind::AsyncBlockingRunApp, "async_blocking"},
    {CommandKind::AsyncBlockingDirect, "async_blocking_direct"},
    {CommandKind::AsyncRuntime, "async_runtime"},
};

std::string_view kind_name(CommandKind kind)
{
    // The result is dereferenced without an end check, so a new CommandKind needs its entry in
    // kKindNames first.
    return std::ranges::find(kKindNames, kind, &std::pair<CommandKind, std::string_view>::first)->second;
}

nlohmann::ordered_json payload_keys_json(CommandSpec const& spec)
{
    // Null means the command takes no payload; a payload body that lists no keys gives an empty
    // array instead.
    if (spec.handler->argument != BodyArgument::Payload)
        return nullptr;
    auto keys = nlohmann::ordered_json::array();
    for (auto const& key : spec.handler->payload_keys)
        keys.push_back({{"key", key.key}, {"required", key.required}});
    return keys;
}

} // namespace

nlohmann::ordered_json command_table_json()
{
    auto commands = nlohmann::ordered_json::array();
    for (auto const& spec : command_table()) {
        auto const key = argument_key(spec.argument);
        commands.push_back({
            {"name", spec.name},
            {"argument", key.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(key)},
            {"kind", kind_name(spec.kind)},
            {"payloadKeys", payload_keys_json(spec)},
        });
    }
    return commands;
}

std::string command_table_document() { return command_table_json().dump(2) + "\n"; }

} // namespace velmora::api
