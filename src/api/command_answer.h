#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/text_source.h"
#include "infra/json/json_record.h"

namespace velmora::api {

using namespace infra::json::records;

// One answer per call: the result as JSON, or one error text.
using CommandAnswer = std::expected<nlohmann::ordered_json, std::string>;

// The compact text an answer is sent as; bytes that are not UTF-8 are
// replaced, never thrown on.
inline std::string answer_text(nlohmann::ordered_json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Answer of a streamed or encoded result whose text does not read back as
// JSON.
inline constexpr std::string_view kStreamedTextNotJson = "the streamed answer is not JSON";

// A result given as its JSON text, made piece by piece while it is sent: the
// same bytes as the whole answer's compact text, never all in memory.
struct StreamedAnswer {
    std::unique_ptr<core::TextSource> text;
};

// A result given as its compact JSON text, whole: one kept for calls that
// ask the same again.
struct EncodedAnswer {
    std::shared_ptr<std::string const> text;
};

// What a command hands back: a whole answer, a streamed result or an
// encoded one.
class CommandReply {
public:
    CommandReply(CommandAnswer answer)
        : m_value(std::move(answer))
    {
    }
    CommandReply(StreamedAnswer streamed)
        : m_value(std::move(streamed))
    {
    }
    CommandReply(EncodedAnswer encoded)
        : m_value(std::move(encoded))
    {
    }

    bool is_streamed() const { return std::holds_alternative<StreamedAnswer>(m_value); }
    bool is_encoded() const { return std::holds_alternative<EncodedAnswer>(m_value); }
    // The whole answer; only when neither streamed nor encoded.
    CommandAnswer& answer() { return std::get<CommandAnswer>(m_value); }
    // The streamed text; only when streamed.
    std::unique_ptr<core::TextSource> take_text() { return std::move(std::get<StreamedAnswer>(m_value).text); }
    // The encoded text; only when encoded.
    std::string const& encoded_text() const { return *std::get<EncodedAnswer>(m_value).text; }

    // The answer whole: a streamed text read to its end and parsed, its
    // failure the answer's error; an encoded text parsed.
    CommandAnswer into_answer() &&;

private:
    std::variant<CommandAnswer, StreamedAnswer, EncodedAnswer> m_value;
};

// A service result as a command answer: the error's message, null for a
// void result, otherwise the value as JSON.
template <class T>
CommandAnswer to_answer(core::AppResult<T> result)
{
    if (!result)
        return std::unexpected(std::move(result).error().message);
    if constexpr (std::is_void_v<T>)
        return nlohmann::ordered_json(nullptr);
    else if constexpr (std::is_same_v<T, nlohmann::ordered_json>)
        return std::move(*result);
    else
        return write_json(*result);
}

// A streamed or encoded result as a command reply: its error's message, or
// the result.
template <class Result>
requires std::is_same_v<Result, StreamedAnswer> || std::is_same_v<Result, EncodedAnswer> CommandReply to_reply(
    core::AppResult<Result> result)
{
    if (!result)
        return CommandAnswer(std::unexpected(std::move(result).error().message));
    return std::move(*result);
}

} // namespace velmora::api
