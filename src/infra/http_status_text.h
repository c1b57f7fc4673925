#pragma once

#include <string>
#include <string_view>

namespace velmora::infra::http {

// The standard reason phrase of a status code, empty for an unknown one.
std::string_view reason_phrase(int status);

// "404 Not Found"; the code alone when its phrase is unknown.
std::string status_line_text(int status);

// The detail of a failure by status: "HTTP status 404 Not Found for url (...)".
std::string status_error_text(int status, std::string_view url);

inline bool is_error_status(int status) { return status >= 400 && status <= 599; }
inline bool is_success_status(int status) { return status >= 200 && status <= 299; }

} // namespace velmora::infra::http
