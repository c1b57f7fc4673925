/*
 * Decodes one IPC call, hands it to the dispatcher and encodes the reply as a response. Arguments
 * that fail to parse are answered straight away, without a dispatch. Otherwise the sink moves into
 * the dispatch callback, which takes one of three routes: a streamed text, a text that is already
 * JSON, or a value or error still to be encoded. Each route calls the sink once.
 */
#include "shell/ipc_channel.h"

#include "infra/heap_memory.h"
#include "infra/percent_encoding.h"

namespace velmora::shell {

namespace {

constexpr std::string_view kJsonType = "application/json";

ShellResponse json_response()
{
    ShellResponse response;
    response.headers.emplace_back("Content-Type", std::string(kJsonType));
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// A result's compact JSON text as the answer.
ShellResponse encode_text(std::string text)
{
    auto response = json_response();
    response.status = 200;
    response.body = std::move(text);
    return response;
}

} // namespace

ShellResponse encode_answer(api::CommandAnswer const& answer)
{
    if (answer)
        return encode_text(api::answer_text(*answer));
    auto response = json_response();
    response.status = 400;
    // Only error answers carry this header, which sets them apart from a 400 that comes from
    // elsewhere.
    response.headers.emplace_back(std::string(kIpcErrorHeader), "error");
    // An error text may quote bytes that are not UTF-8; they are replaced, never thrown on.
    response.body = nlohmann::json(answer.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

ShellResponse encode_streamed(std::unique_ptr<core::TextSource> text)
{
    auto response = json_response();
    response.status = 200;
    response.streamed = std::make_shared<StreamedBody>(std::move(text));
    return response;
}

void handle_ipc_request(api::Dispatcher const& dispatcher, std::string_view command, std::string_view body, ResponseSink done)
{
    // A name that cannot be decoded is dispatched as it was received. An empty body counts as an
    // empty argument object, so a call without arguments still parses.
    auto name = infra::percent_decode(command).value_or(std::string(command));
    auto arguments = api::arguments_from_body(body.empty() ? std::string_view("{}") : body);
    if (!arguments) {
        done(encode_answer(std::unexpected(std::move(arguments).error())));
        return;
    }
    dispatcher.dispatch(name, std::move(*arguments), [done = std::move(done)](api::CommandReply reply) {
        if (reply.is_streamed()) {
            done(encode_streamed(reply.take_text()));
            return;
        }
        if (reply.is_encoded()) {
            done(encode_text(reply.encoded_text()));
            return;
        }
        auto& answer = reply.answer();
        // The text must be made before the value tree is dropped below.
        auto response = encode_answer(answer);
        // A large answer's value tree is freed here, on a pool thread whose
        // arena would otherwise keep the memory.
        answer = nlohmann::ordered_json();
        // Measured before the move, after which the body's size can no longer be relied on.
        bool const large = response.body.size() >= infra::kLargeAnswerBytes;
        done(std::move(response));
        if (large)
            infra::release_free_heap_memory();
    });
}

} // namespace velmora::shell
