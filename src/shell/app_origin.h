#pragma once

#include <string_view>

#include "shell/shell_response.h"

namespace velmora::shell {

// True when `page_uri` (the URI of the web view that sent a request) is a page
// of the application's own origin, app://localhost.
bool is_app_page(std::string_view page_uri);

// The custom schemes answer only the application's own pages: the sending web
// view must show one, and an Origin header, when the request carries one, must
// name that origin.
bool is_request_from_app_page(std::string_view page_uri, HeaderList const& request_headers);

} // namespace velmora::shell
