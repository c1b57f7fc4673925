#pragma once

#include <string>
#include <string_view>

namespace velmora::infra::cloud_api {

// Stands in for the access token where a reply body repeats it.
inline constexpr std::string_view kRedactedToken = "[access token]";

// The text with every occurrence of the token replaced, so that an error text
// never carries it even when the service echoes it.
std::string without_token(std::string text, std::string_view token);

} // namespace velmora::infra::cloud_api
