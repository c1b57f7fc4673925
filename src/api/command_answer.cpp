#include "api/command_answer.h"

namespace velmora::api {

CommandAnswer CommandReply::into_answer() &&
{
    if (!is_streamed() && !is_encoded())
        return std::move(answer());
    std::string text;
    if (is_encoded()) {
        text = encoded_text();
    } else {
        auto source = take_text();
        while (true) {
            auto more = source->next(text);
            if (!more)
                return std::unexpected(std::move(more).error().message);
            if (!*more)
                break;
        }
    }
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected(std::string(kStreamedTextNotJson));
    return parsed;
}

} // namespace velmora::api
