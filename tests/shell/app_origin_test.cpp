/*
 * Checks which page addresses and request headers are accepted as coming from the application's
 * own pages.
 */
#include "shell/app_origin.h"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

TEST(AppOrigin, only_pages_of_app_localhost_count_as_the_application)
{
    for (std::string_view uri : {"app://localhost", "app://localhost/", "app://localhost/products/p-1/workspace", "app://localhost?x=1"})
        EXPECT_TRUE(is_app_page(uri)) << uri;
    // The host must end right after localhost: a longer name or a port makes it a different
    // origin, as does another scheme.
    for (std::string_view uri : {"", "about:blank", "http://localhost/", "app://localhost.evil/", "app://localhost:8080/", "app://other/",
             "file:///home/user/page.html"})
        EXPECT_FALSE(is_app_page(uri)) << uri;
}

TEST(AppOrigin, an_origin_header_must_name_the_application)
{
    // A missing Origin header is accepted, but one that is present must match, whatever the case
    // of its name. Page and header must both pass, so a matching header does not make up for a
    // foreign page.
    EXPECT_TRUE(is_request_from_app_page("app://localhost/", {}));
    EXPECT_TRUE(is_request_from_app_page("app://localhost/", {{"origin", "app://localhost"}}));
    EXPECT_FALSE(is_request_from_app_page("app://localhost/", {{"Origin", "http://foreign.invalid"}}));
    EXPECT_FALSE(is_request_from_app_page("app://localhost/", {{"Origin", "null"}}));
    EXPECT_FALSE(is_request_from_app_page("http://foreign.invalid/", {{"Origin", "app://localhost"}}));
}

} // namespace
} // namespace velmora::shell
