/*
 * Checks the text that carries native events into the page: the script dispatching a CustomEvent,
 * the JSON details placed in it, and the paths taken from dropped URIs.
 */
#include "shell/page_events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::shell {
namespace {

TEST(PageEvents, script_carries_name_and_detail_as_json_so_quotes_cannot_escape)
{
    // Pasted in raw, the quote and parenthesis of the first path would end the dispatch call and
    // run alert(1); as JSON the quote becomes \" and stays inside the string.
    std::vector<std::string> const paths {"/tmp/a\"); alert(1); (\"", "/tmp/</script>"};
    EXPECT_EQ(page_event_script("velmora:drag-drop", drag_drop_detail(paths, {12, 34.5})),
        R"js(window.dispatchEvent(new CustomEvent("velmora:drag-drop", {detail: )js"
        R"js({"paths":["/tmp/a\"); alert(1); (\"","/tmp/</script>"],"position":{"x":12.0,"y":34.5}}}));)js");
}

TEST(PageEvents, invalid_utf8_becomes_replacement_characters_instead_of_failing)
{
    // The byte FF never occurs in UTF-8; it comes out as U+FFFD, the bytes EF BF BD.
    std::vector<std::string> const paths {"/tmp/\xff.png"};
    EXPECT_EQ(page_event_script("velmora:drag-drop", drag_drop_detail(paths, {})),
        "window.dispatchEvent(new CustomEvent(\"velmora:drag-drop\", {detail: {\"paths\":[\"/tmp/\xEF\xBF\xBD.png\"],"
        "\"position\":{\"x\":0.0,\"y\":0.0}}}));");
}

TEST(PageEvents, file_uris_become_decoded_paths_and_other_uris_are_skipped)
{
    // Three URIs give two paths, in their order.
    std::vector<std::string> const uris {"file:///tmp/a%20b.txt", "https://example.com/c.png", "file:///data/%E9%9B%AA.mp4"};
    EXPECT_EQ(file_paths_from_uris(uris), (std::vector<std::string> {"/tmp/a b.txt", "/data/雪.mp4"}));
}

TEST(PageEvents, log_records_name_their_level)
{
    EXPECT_EQ(log_record_detail(infra::app_log::Level::Warn, "velmora_ai_lib", "disk almost full"),
        nlohmann::json::parse(R"({"level": "warn", "target": "velmora_ai_lib", "message": "disk almost full"})"));
}

} // namespace
} // namespace velmora::shell
