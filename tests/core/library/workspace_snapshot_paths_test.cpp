/*
 * Checks that rewrite_snapshot_paths gives nullopt when no path is replaced, and otherwise the
 * snapshot serialised again with the new paths in it.
 */
#include "core/library/workspace_snapshot_paths.h"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

TEST(SnapshotPathRewrite, leaves_text_alone_when_nothing_applies)
{
    RenameMap const renames {{"/p/a.jpg", "/p/基准图.jpg"}};
    for (std::string_view text : {"not json", R"({"items":{}})", R"([1])", R"({"items":[{"assetPath":"/p/b.jpg"}]})", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rewrite_snapshot_paths(text, renames), std::nullopt);
    }
    EXPECT_EQ(rewrite_snapshot_paths(R"({"items":[{"assetPath":"/p/a.jpg"}]})", {}), std::nullopt);
}

TEST(SnapshotPathRewrite, matches_trimmed_paths_with_either_slash_and_sorts_keys)
{
    // The key and the item's path match only after blanks are trimmed and backslashes read as
    // slashes. The matched item also gains assetName and loses coverDataUrl and cropDataUrl, while
    // the other entries stay as they were.
    RenameMap const renames {{" C:\\p\\a.jpg ", "C:/p/基准图.jpg"}};
    auto const rewritten = rewrite_snapshot_paths(
        R"({"zoomScale":2,"items":[{"y":1,"assetPath":" C:/p\\a.jpg","coverDataUrl":"c","cropDataUrl":"d","x":3},"text",{"assetPath":5}],"a":null})",
        renames);
    EXPECT_EQ(rewritten,
        R"({"a":null,"items":[{"assetName":"基准图.jpg","assetPath":"C:/p/基准图.jpg","x":3,"y":1},"text",{"assetPath":5}],"zoomScale":2})");
}

} // namespace
} // namespace velmora::core
