/*
 * Masks a token in a text, resuming after each replacement.
 */
#include "infra/cloud_api/token_redaction.h"

namespace velmora::infra::cloud_api {

std::string without_token(std::string text, std::string_view token)
{
    // An empty token matches everywhere, so the loop would never end.
    if (token.empty())
        return text;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + kRedactedToken.size()))
        text.replace(at, token.size(), kRedactedToken);
    return text;
}

} // namespace velmora::infra::cloud_api
