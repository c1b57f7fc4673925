/*
 * Turns any kind of reply into one whole JSON answer; a plain answer or text source is moved out,
 * so call it once.
 */
#include "api/command_answer.h"

namespace velmora::api {

CommandAnswer CommandReply::into_answer() &&
{
    if (!is_streamed() && !is_encoded())
        return std::move(answer());
    std::string streamed;
    if (is_streamed()) {
        auto source = take_text();
        while (true) {
            // Every round passes the same string, so next must append to it.
            auto more = source->next(streamed);
            if (!more)
                return std::unexpected(std::move(more).error().message);
            if (!*more)
                break;
        }
    }
    // The false makes malformed text a discarded value, not an exception.
    auto parsed = nlohmann::ordered_json::parse(is_encoded() ? encoded_text() : streamed, nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected(std::string(kStreamedTextNotJson));
    return parsed;
}

} // namespace velmora::api
