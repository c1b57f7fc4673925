/*
 * Turns HTTP status codes into text for messages. A fixed table gives the phrase, the status line
 * puts the number before it, and the error text wraps that line with the address. An unlisted code
 * is not an error: it simply appears as its number.
 */
#include "infra/http_status_text.h"

#include <array>
#include <utility>

namespace velmora::infra::http {

std::string_view reason_phrase(int status)
{
    // The size must match the list: an extra entry does not compile, while a size too large leaves
    // entries with code 0 and an empty phrase. The returned views point at string literals, so
    // they stay valid for the whole run.
    static constexpr std::array<std::pair<int, std::string_view>, 40> kPhrases {{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {422, "Unprocessable Entity"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {507, "Insufficient Storage"},
    }};
    for (auto const& [code, phrase] : kPhrases) {
        if (code == status)
            return phrase;
    }
    return {};
}

std::string status_line_text(int status)
{
    auto const phrase = reason_phrase(status);
    // Avoids a trailing space: 418 is not in the table and gives "418".
    if (phrase.empty())
        return std::to_string(status);
    return std::to_string(status) + " " + std::string(phrase);
}

std::string status_error_text(int status, std::string_view url)
{
    // The address is inserted exactly as the caller passes it.
    return "HTTP status " + status_line_text(status) + " for url (" + std::string(url) + ")";
}

} // namespace velmora::infra::http
