#include "api/command_answer.h"

namespace velmora::api {

CommandAnswer CommandReply::into_answer() &&
{
    if (!is_streamed())
        return std::move(answer());
    auto source = take_text();
    std::string text;
    while (true) {
        auto more = source->next(text);
        if (!more)
            return std::unexpected(std::move(more).error().message);
        if (!*more)
            break;
    }
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected(std::string(kStreamedTextNotJson));
    return parsed;
}

} // namespace velmora::api
