/*
 * Compares the web files built into the program with the build output folder they come from. One
 * test walks that folder and expects identical bytes for each file; another asks for paths that
 * match no file and expects the index page with status 200, which lets the page handle its own
 * routes. The last covers the exact lookup, which has no such fallback.
 */
#include "shell/embedded_assets.h"
#include "shell/shell_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

fs::path const kDist = VELMORA_WEBUI_DIST;

std::string content_type(ShellResponse const& response)
{
    return std::string(find_header(response.headers, kHeaderContentType).value_or(""));
}

TEST(EmbeddedAssets, page_routes_and_unknown_paths_serve_the_index_page_byte_for_byte)
{
    std::string const page = velmora::testing::read_file(kDist / "index.html");
    ASSERT_FALSE(page.empty());
    // Among these are an empty path, a route with a trailing slash, a missing script and an
    // invalid percent escape; none of them may turn into an error status.
    for (std::string_view path :
        {"/", "", "/index.html", "/index", "/products/prod-1/workspace", "/products/prod-1/workspace/", "/assets/missing-abc.js", "/%zz"}) {
        SCOPED_TRACE(path);
        ShellResponse const response = serve_embedded_asset(path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(content_type(response), "text/html");
        EXPECT_EQ(response.body, page);
    }
}

TEST(EmbeddedAssets, every_file_of_the_build_output_is_served_byte_for_byte_with_its_type)
{
    std::size_t file_count = 0;
    bool saw_script = false;
    for (auto const& entry : fs::recursive_directory_iterator(kDist)) {
        if (!entry.is_regular_file())
            continue;
        ++file_count;
        std::string const key = "/" + fs::relative(entry.path(), kDist).generic_string();
        SCOPED_TRACE(key);
        // The added query must not take part in the lookup; if it did, the index page would come
        // back and the bytes would differ.
        ShellResponse const response = serve_embedded_asset(key + "?v=1");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, velmora::testing::read_file(entry.path()));
        std::string const extension = entry.path().extension().string();
        if (extension == ".js") {
            saw_script = true;
            EXPECT_EQ(content_type(response), "text/javascript");
        } else if (extension == ".svg") {
            EXPECT_EQ(content_type(response), "image/svg+xml");
        }
    }
    // Fails on an empty or wrong output folder, where the loop would otherwise pass without
    // checking a script.
    EXPECT_TRUE(saw_script);
    // The loop shows that each file on disk is served; equal counts then rule out leftover table
    // entries with no file behind them.
    EXPECT_EQ(embedded_asset_table().size(), file_count);
}

TEST(EmbeddedAssets, exact_lookup_misses_keys_without_their_leading_slash)
{
    EXPECT_NE(find_embedded_asset("/index.html"), nullptr);
    EXPECT_EQ(find_embedded_asset("index.html"), nullptr);
    EXPECT_EQ(find_embedded_asset("/index.htm"), nullptr);
}

} // namespace
} // namespace velmora::shell
