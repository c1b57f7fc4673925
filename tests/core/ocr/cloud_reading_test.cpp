/*
 * Feeds cloud replies to cloud_response_to_local and compares the local result as serialised JSON,
 * so the presence of a key, the order and the number format all count.
 */
#include "core/ocr/cloud_reading.h"

#include <gtest/gtest.h>

namespace velmora::core::ocr {
namespace {

TEST(WorkspaceOcrConversion, regions_are_normalised_and_matched_to_the_texts)
{
    using Points = std::vector<std::vector<double>>;
    struct Case {
        std::vector<std::string> texts;
        std::vector<Points> quads;
        std::string result;
    };
    // A lone region serves every text; otherwise they pair by position, extra regions are dropped
    // and missing ones become zeros. Without texts the "regions" key is absent. A quad is cut to
    // four points before the unusable ones go: in the last row {3} is dropped from the first four,
    // and the remaining three are filled up by repeating [7,8], not by taking [9,10].
    Case const cases[] = {
        {{"a", "b", "c"}, {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
            R"({"texts":["a","b","c"],"regions":[{"quad":[[1.0,2.0],[3.0,4.0],[5.0,6.0],[7.0,8.0]]},{"quad":[[1.0,2.0],[3.0,4.0],[5.0,6.0],[7.0,8.0]]},{"quad":[[1.0,2.0],[3.0,4.0],[5.0,6.0],[7.0,8.0]]}]})"},
        {{"a", "b"}, {},
            R"({"texts":["a","b"],"regions":[{"quad":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]]},{"quad":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]]}]})"},
        {{"a"}, {{{1, 1}, {2, 2}}, {{9, 9}}, {}}, R"({"texts":["a"],"regions":[{"quad":[[1.0,1.0],[2.0,2.0],[2.0,2.0],[2.0,2.0]]}]})"},
        {{}, {{{1, 1}}}, R"({"texts":[]})"},
        {{"", " x "}, {{{1, 2}, {3}, {5, 6, 9}, {7, 8}, {9, 10}}, {}},
            R"({"texts":[""," x "],"regions":[{"quad":[[1.0,2.0],[5.0,6.0],[7.0,8.0],[7.0,8.0]]},{"quad":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]]}]})"},
    };
    for (auto const& each : cases) {
        WorkspacePpocrCloudResponse reply {each.texts, {}};
        for (auto const& quad : each.quads)
            reply.regions.push_back({quad});
        EXPECT_EQ(cloud_response_to_local(reply).to_json().dump(), each.result);
    }
}

} // namespace
} // namespace velmora::core::ocr
