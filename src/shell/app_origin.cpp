/*
 * Tells requests of the application's own pages from others, by page address and then by Origin
 * header.
 */
#include "shell/app_origin.h"

#include "shell/desktop_texts.h"

namespace velmora::shell {

bool is_app_page(std::string_view page_uri)
{
    if (!page_uri.starts_with(kAppOrigin))
        return false;
    auto const rest = page_uri.substr(kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_request_from_app_page(std::string_view page_uri, HeaderList const& request_headers)
{
    if (!is_app_page(page_uri))
        return false;
    auto const origin = find_header(request_headers, kHeaderOrigin);
    return !origin || *origin == kAppOrigin;
}

} // namespace velmora::shell
