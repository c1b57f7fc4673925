/*
 * Carries a call from its raw body to one answer. arguments_from_body parses the text, and
 * dispatch finds the table row and the registered body, then answers on the calling thread or
 * posts a job to an executor. Wherever the body runs, take_argument extracts its value first and
 * run_as_kind turns an escaping exception into a failure text. State and registry are shared as
 * constants, so jobs on several threads use the same objects.
 */
#include "api/dispatcher.h"

#include "infra/json/field_readers.h"

#include <exception>

#include <fmt/format.h>

namespace velmora::api {

using infra::json::Value;

namespace {

std::string format_text(std::string_view format, std::string_view argument) { return fmt::format(fmt::runtime(format), argument); }

// Takes the command's argument out of the argument object.
std::expected<Value, std::string> take_argument(CommandSpec const& spec, CommandArguments const& arguments)
{
    if (spec.argument == ArgumentStyle::None)
        return Value();
    auto key = argument_key(spec.argument);
    if (std::holds_alternative<BytesArguments>(arguments))
        return std::unexpected(invalid_args(key, spec.name, fmt::format(fmt::runtime(kBytesPayload), spec.name, key)));
    // An argument that is no object leaves found null and is reported as a missing key.
    auto const* object = std::get<Value>(arguments).as_object();
    Value const* found = nullptr;
    if (object) {
        // The last of repeated keys wins, as in a parsed JSON map.
        for (auto const& member : *object) {
            // The loop must not stop at the first match: {"path":"a","path":"b"} yields "b".
            if (member.key == key)
                found = &member.value;
        }
    }
    if (!found)
        return std::unexpected(invalid_args(key, spec.name, fmt::format(fmt::runtime(kMissingRequiredKey), spec.name, key)));

    // Starts as success, and a Payload stays that way because its fields are left to the body's
    // own decoder. For the other styles the value read is dropped: the check only makes a wrong
    // type fail with the key named, and the body receives the original value.
    core::AppResult<void> checked;
    if (spec.argument == ArgumentStyle::Locale) {
        if (auto text = infra::json::read_string(*found); !text)
            checked = std::unexpected(text.error());
    } else if (spec.argument == ArgumentStyle::Path) {
        if (auto path = infra::json::read_path(*found); !path)
            checked = std::unexpected(path.error());
    } else if (spec.argument == ArgumentStyle::Skipped) {
        if (auto flag = infra::json::read_bool(*found); !flag)
            checked = std::unexpected(flag.error());
    }
    if (!checked)
        return std::unexpected(invalid_args(key, spec.name, checked.error().message));
    return *found;
}

CommandReply failed(std::string text) { return CommandAnswer(std::unexpected(std::move(text))); }

// Runs a body and turns an escaping exception into the command's join text:
// the blocking job did not complete.
CommandReply run_blocking_job(CommandSpec const& spec, CommandBody const* body, app::AppState const& state, Value const& argument)
{
    try {
        return (*body)(state, argument);
    } catch (std::exception const& exception) {
        return failed(format_text(join_failure_text(spec), exception.what()));
    } catch (...) {
        return failed(format_text(join_failure_text(spec), "job ended abnormally"));
    }
}

CommandReply run_guarded(CommandBody const* body, app::AppState const& state, Value const& argument)
{
    try {
        return (*body)(state, argument);
    } catch (std::exception const& exception) {
        return failed(std::string(exception.what()));
    } catch (...) {
        return failed(std::string("command failed abnormally"));
    }
}

// A body with the failure texts of its kind, wherever it runs.
CommandReply run_as_kind(CommandSpec const& spec, CommandBody const* body, app::AppState const& state, Value const& argument)
{
    // A thrown "disk full" is answered as it is for these kinds, but gets the command's join text
    // around it for the blocking kinds, even when the body ran on the calling thread.
    if (spec.kind == CommandKind::Sync || spec.kind == CommandKind::AsyncRuntime)
        return run_guarded(body, state, argument);
    return run_blocking_job(spec, body, state, argument);
}

} // namespace

std::expected<CommandArguments, std::string> arguments_from_body(std::string_view body)
{
    // The strict reader keeps repeated keys, so that a payload's decoder can
    // refuse them; without positions its messages read as for any value.
    Value parsed;
    switch (infra::json::parse_within_limit(body, parsed, infra::json::SourcePositions::Drop)) {
    case infra::json::ParseOutcome::TooDeep: return std::unexpected(std::string(infra::json::kRecursionLimitExceeded));
    case infra::json::ParseOutcome::NotJson: return BytesArguments {std::string(body)};
    case infra::json::ParseOutcome::Parsed: break;
    }
    // Valid JSON such as [1] is treated like bytes. Commands without an argument ignore it and
    // run; the others answer with the kBytesPayload error.
    if (!parsed.as_object())
        return BytesArguments {std::string(body)};
    return parsed;
}

void CommandRegistry::add(std::string_view name, CommandBody body) { m_bodies.insert_or_assign(std::string(name), std::move(body)); }

void CommandRegistry::add_held(std::string_view name, HeldCommandBody body)
{
    m_held_bodies.insert_or_assign(std::string(name), std::move(body));
}

void CommandRegistry::add_inline(std::string_view name, InlineWhen answers_inline)
{
    m_inline.insert_or_assign(std::string(name), answers_inline);
}

InlineWhen CommandRegistry::find_inline(std::string_view name) const
{
    auto it = m_inline.find(name);
    return it == m_inline.end() ? nullptr : it->second;
}

CommandBody const* CommandRegistry::find(std::string_view name) const
{
    auto it = m_bodies.find(name);
    return it == m_bodies.end() ? nullptr : &it->second;
}

HeldCommandBody const* CommandRegistry::find_held(std::string_view name) const
{
    auto it = m_held_bodies.find(name);
    return it == m_held_bodies.end() ? nullptr : &it->second;
}

Dispatcher::Dispatcher(app::AppState state, std::shared_ptr<CommandExecutors> executors, CommandRegistry registry)
    : m_state(std::make_shared<app::AppState const>(std::move(state)))
    , m_executors(std::move(executors))
    , m_registry(std::make_shared<CommandRegistry const>(std::move(registry)))
{
}

// The result tells whether the command exists, not whether it succeeded: a failing command still
// returns true.
bool Dispatcher::dispatch(std::string_view name, CommandArguments arguments, Responder respond) const
{
    auto const* spec = find_command(name);
    auto const* body = spec ? m_registry->find(name) : nullptr;
    if (!body) {
        respond(failed(format_text(kCommandNotFound, name)));
        return false;
    }

    // Returns true once it has responded, also for a bad argument, and false only when the
    // predicate declines. The caller may go on to post a job only after false, or the call would
    // be answered twice. A null predicate means run here regardless.
    auto const answer_here = [&](InlineWhen answers_inline) {
        auto argument = take_argument(*spec, arguments);
        if (!argument) {
            respond(failed(std::move(argument).error()));
            return true;
        }
        if (answers_inline && !answers_inline(*argument))
            return false;
        respond(run_as_kind(*spec, body, *m_state, *argument));
        return true;
    };
    if (spec->kind == CommandKind::Sync) {
        answer_here(nullptr);
        return true;
    }

    // An answer already in memory needs no other thread.
    if (auto const* held = m_registry->find_held(name)) {
        // A held body sees only the state, so the argument is not examined on this path. An empty
        // result falls through to the normal run.
        if (auto answer = (*held)(*m_state)) {
            respond(std::move(*answer));
            return true;
        }
    }
    // Nor does a short read: a hop to a pool and back would cost more.
    if (auto const answers_inline = m_registry->find_inline(name); answers_inline && answer_here(answers_inline))
        return true;

    // The registry and the state outlive every job through the shared
    // pointers each holds. A blocking command goes straight to the blocking
    // pool: one hop per call.
    auto job
        = [spec, body, registry = m_registry, state = m_state, arguments = std::move(arguments), respond = std::move(respond)]() mutable {
              // The argument is taken here, possibly a second time after an inline check declined,
              // so that its errors are answered from the job too.
              auto argument = take_argument(*spec, arguments);
              if (!argument) {
                  respond(failed(std::move(argument).error()));
                  return;
              }
              respond(run_as_kind(*spec, body, *state, *argument));
          };
    // Both blocking kinds share one pool and differ here only in their join text.
    if (spec->kind == CommandKind::AsyncRuntime)
        m_executors->post_runtime(std::move(job));
    else
        m_executors->post_blocking(std::move(job));
    return true;
}

} // namespace velmora::api
