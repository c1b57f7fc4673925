#pragma once

#include <functional>
#include <stop_token>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/command_table.h"
#include "app_state/app_state.h"
#include "infra/launcher.h"

// Binds a command body, a plain function, to the dispatcher: its leading
// parameters are the services it works with, found in the application state
// (a std::stop_token is the application's stop, for long commands);
// its last one may be the call's argument: a payload record (decoded, a
// failure answered as invalid args before the body runs) or a text.
//
//     {"get_task", ..., handler<&get_task>},
namespace velmora::api {

using infra::json::JsonRecord;
using infra::json::kJsonKeys;
using namespace infra::json::records;

namespace handler_detail {

template <class T, class... Candidates>
concept OneOf = (std::is_same_v<T, Candidates> || ...);

template <class Param>
concept ContextParameter = OneOf<std::remove_cvref_t<Param>, app::AppState, infra::config::AppConfig, infra::db::SettingsRepository,
    infra::db::WorkflowAutomationRepository, infra::Launcher, std::stop_token>;

template <class Param>
decltype(auto) context_for(CommandContext const& context)
{
    using T = std::remove_cvref_t<Param>;
    if constexpr (std::is_same_v<T, app::AppState>)
        return (context.state);
    else if constexpr (std::is_same_v<T, infra::config::AppConfig>)
        return context.state.config();
    else if constexpr (std::is_same_v<T, infra::db::SettingsRepository>)
        return context.state.settings_repository();
    else if constexpr (std::is_same_v<T, infra::db::WorkflowAutomationRepository>)
        return context.state.workflow_automation_repository();
    else if constexpr (std::is_same_v<T, std::stop_token>)
        return context.state.command_stop();
    else
        return (context.launcher);
}

template <class... Types>
struct TypeList {
};

// The services a body takes, and its argument (void for none).
template <class... Params>
struct SplitParameters {
    using Contexts = TypeList<>;
    using Argument = void;
};

template <class Last>
struct SplitParameters<Last> {
    using Contexts = std::conditional_t<ContextParameter<Last>, TypeList<Last>, TypeList<>>;
    using Argument = std::conditional_t<ContextParameter<Last>, void, std::remove_cvref_t<Last>>;
};

template <ContextParameter First, class Second, class... Rest>
struct SplitParameters<First, Second, Rest...> {
    template <class... Contexts>
    static TypeList<First, Contexts...> prepend(TypeList<Contexts...>);

    using Contexts = decltype(prepend(typename SplitParameters<Second, Rest...>::Contexts {}));
    using Argument = typename SplitParameters<Second, Rest...>::Argument;
};

template <class Body>
struct BodyParameters;

template <class Result, class... Params>
struct BodyParameters<Result (*)(Params...)> : SplitParameters<Params...> {
};

template <class Result, class Object, class... Params>
struct BodyParameters<Result (Object::*)(Params...) const> : SplitParameters<Object const&, Params...> {
};

template <class T>
inline constexpr bool kIsAppResult = false;
template <class T>
inline constexpr bool kIsAppResult<core::AppResult<T>> = true;

template <class Argument>
constexpr BodyArgument body_argument()
{
    if constexpr (std::is_void_v<Argument>)
        return BodyArgument::None;
    else if constexpr (std::is_same_v<Argument, std::string_view>)
        return BodyArgument::Text;
    else if constexpr (std::is_same_v<Argument, bool>)
        return BodyArgument::Flag;
    else if constexpr (JsonRecord<Argument>)
        return BodyArgument::Payload;
    else
        static_assert(JsonRecord<Argument>, "a body's argument is a payload record, a std::string_view or a bool");
}

template <auto Body, class... Contexts, class... Argument>
CommandReply invoke_body(TypeList<Contexts...>, CommandContext const& context, Argument&&... argument)
{
    auto call
        = [&]() -> decltype(auto) { return std::invoke(Body, context_for<Contexts>(context)..., std::forward<Argument>(argument)...); };
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        call();
        return CommandAnswer(nlohmann::ordered_json(nullptr));
    } else if constexpr (std::is_same_v<Result,
                             core::AppResult<StreamedAnswer>> || std::is_same_v<Result, core::AppResult<EncodedAnswer>>) {
        return to_reply(call());
    } else if constexpr (kIsAppResult<Result>) {
        return to_answer(call());
    } else {
        return CommandAnswer(write_json(call()));
    }
}

template <auto Body>
CommandReply run(CommandContext const& context, infra::json::Value const& argument)
{
    using Parameters = BodyParameters<decltype(Body)>;
    using Argument = typename Parameters::Argument;
    typename Parameters::Contexts contexts;
    if constexpr (body_argument<Argument>() == BodyArgument::None) {
        return invoke_body<Body>(contexts, context);
    } else if constexpr (body_argument<Argument>() == BodyArgument::Text) {
        // The dispatcher has checked that the argument is a text.
        return invoke_body<Body>(contexts, context, std::string_view(*argument.as_string()));
    } else if constexpr (body_argument<Argument>() == BodyArgument::Flag) {
        // The dispatcher has checked that the argument is a boolean.
        return invoke_body<Body>(contexts, context, *argument.as_bool());
    } else {
        auto payload = read_record<Argument>(argument);
        if (!payload)
            return CommandAnswer(
                std::unexpected(invalid_args(argument_key(ArgumentStyle::Payload), context.name, payload.error().message)));
        return invoke_body<Body>(contexts, context, std::move(*payload));
    }
}

template <class Argument>
constexpr std::span<infra::json::JsonKey const> payload_keys()
{
    if constexpr (body_argument<Argument>() == BodyArgument::Payload)
        return kJsonKeys<Argument>;
    else
        return {};
}

// Held answers so far come from the settings repository.
template <auto Held>
std::optional<CommandAnswer> run_held(app::AppState const& state)
{
    return std::invoke(Held, state.settings_repository()).transform([](auto result) { return to_answer(std::move(result)); });
}

inline bool always(infra::json::Value const&) { return true; }

template <auto Body, auto Held = nullptr, InlineWhen Inline = nullptr>
inline constexpr CommandHandler kHandler {
    &run<Body>,
    body_argument<typename BodyParameters<decltype(Body)>::Argument>(),
    payload_keys<typename BodyParameters<decltype(Body)>::Argument>(),
    []() -> HeldBody {
        if constexpr (std::is_null_pointer_v<decltype(Held)>) {
            return nullptr;
        } else {
            // A held answer skips the argument checks.
            static_assert(body_argument<typename BodyParameters<decltype(Body)>::Argument>() == BodyArgument::None);
            return &run_held<Held>;
        }
    }(),
    Inline,
};

} // namespace handler_detail

template <auto Body>
inline constexpr CommandHandler const* handler = &handler_detail::kHandler<Body>;

// A body without arguments that `Held` answers from memory when it can.
template <auto Body, auto Held>
inline constexpr CommandHandler const* holding_handler = &handler_detail::kHandler<Body, Held>;

// A body that reads a bounded number of rows, on the delivering thread when
// `Inline` says so of the call's argument (always by default).
template <auto Body, InlineWhen Inline = &handler_detail::always>
inline constexpr CommandHandler const* reading_handler = &handler_detail::kHandler<Body, nullptr, Inline>;

} // namespace velmora::api
