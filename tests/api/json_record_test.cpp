/*
 * Checks that one constexpr field table drives reading, writing and key listing of a record. Probe
 * covers the field kinds and accepts both layouts, while Label accepts objects only. Text goes
 * through read() into a Probe or an error, and error_of() reduces that to a string for comparison.
 */
#include "api/json_record.h"

#include <gtest/gtest.h>

namespace velmora::api {
namespace {

// Has no table of its own; Probe's table reaches its members through nested(), so they appear as
// flat keys in the JSON.
struct Window {
    std::uint64_t offset = 0;
    std::optional<std::int64_t> until_ms;
};

// Exercises every kind of field: required, nullable, list, nested member.
struct Probe {
    std::string name;
    std::optional<std::vector<std::string>> tags;
    Window window;

    // The order here is also the position in the array form and the order of written keys, so
    // moving a field changes both formats.
    static constexpr auto kJson
        = json_record("Probe", RecordLayout::ObjectOrArray, json_field("name", &Probe::name, infra::json::read_string, Presence::Required),
            json_field("tags", &Probe::tags, nullable(list_of(infra::json::read_string))),
            json_field("offset", nested(&Probe::window, &Window::offset), infra::json::read_u64, Presence::Required),
            json_field("untilMs", nested(&Probe::window, &Window::until_ms), nullable(infra::json::read_i64)));
};

// The counterpart to Probe with the object-only layout, used to show that an array is refused.
struct Label {
    std::string text;

    static constexpr auto kJson
        = json_record("Label", RecordLayout::Object, json_field("text", &Label::text, infra::json::read_string, Presence::Required));
};

core::AppResult<Probe> read(std::string_view text) { return infra::json::decode_text(text, read_record<Probe>); }

// A successful read gives a text that matches no expected error, so an unexpected success fails
// the comparison.
std::string error_of(std::string_view text)
{
    auto const probe = read(text);
    return probe ? std::string("(decoded)") : probe.error().message;
}

TEST(JsonRecord, reads_an_object_or_an_array_of_the_values_in_field_order)
{
    // Object keys may come in any order and the unknown key "other" is skipped; array values are
    // taken purely by position.
    for (auto const* text :
        {R"({"untilMs": -5, "offset": 3, "other": {}, "name": "n", "tags": ["a", "b"]})", R"(["n", ["a", "b"], 3, -5])"}) {
        auto const probe = read(text);
        ASSERT_TRUE(probe.has_value()) << probe.error().message;
        EXPECT_EQ(probe->name, "n");
        EXPECT_EQ(probe->tags, (std::vector<std::string> {"a", "b"}));
        EXPECT_EQ(probe->window.offset, 3u);
        EXPECT_EQ(probe->window.until_ms, -5);
    }
    // An explicit null (tags) and an absent key (untilMs) both leave the optional empty.
    auto const bare = read(R"({"name": "n", "tags": null, "offset": 0})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->tags.has_value());
    EXPECT_FALSE(bare->window.until_ms.has_value());
}

// Columns count from 1 and point at where the reader noticed the problem: the closing brace at 13
// for the missing field, the end of the second "name" key at 33 for the duplicate. Wrong array
// lengths are reported without a position.
TEST(JsonRecord, reports_the_strict_readers_errors)
{
    // Document, then the error it reads as.
    std::pair<std::string_view, std::string_view> const cases[] = {
        {R"({"name": "n"})", "missing field `offset` at line 1 column 13"},
        {R"({"name": "n", "offset": 1, "name": "m"})", "duplicate field `name` at line 1 column 33"},
        {R"({"name": "n", "offset": "1"})", "invalid type: string \"1\", expected u64 at line 1 column 27"},
        {R"({"name": "n", "offset": 1, "tags": "a"})", "invalid type: string \"a\", expected a sequence at line 1 column 38"},
        {R"(["n", null])", "invalid length 2, expected struct Probe with 4 elements"},
        {R"(["n", null, 1, null, 5])", "invalid length 5, expected fewer elements in array"},
        {"7", "invalid type: integer `7`, expected struct Probe at line 1 column 1"},
    };
    for (auto const& [text, error] : cases)
        EXPECT_EQ(error_of(text), error) << text;

    auto const label = infra::json::decode_text(R"(["x"])", read_record<Label>);
    ASSERT_FALSE(label.has_value());
    EXPECT_EQ(label.error().message, "invalid type: sequence, expected struct Label at line 1 column 0");
}

TEST(JsonRecord, writes_the_keys_of_its_table_in_field_order)
{
    Probe probe {"n", std::nullopt, {3, -5}};
    EXPECT_EQ(write_json(probe).dump(), R"({"name":"n","tags":null,"offset":3,"untilMs":-5})");
    probe.tags = {"a"};
    probe.window.until_ms.reset();
    // Empty optionals are written as null, not left out, so the set of keys stays the same for
    // every value.
    EXPECT_EQ(write_json(std::vector {probe}).dump(), R"([{"name":"n","tags":["a"],"offset":3,"untilMs":null}])");
    EXPECT_EQ(write_json(std::optional<Label> {}).dump(), "null");
}

TEST(JsonRecord, lists_its_keys_with_their_presence)
{
    std::vector<std::pair<std::string_view, bool>> keys;
    for (auto const& key : kJsonKeys<Probe>)
        keys.emplace_back(key.key, key.required);
    // A nullable field without Presence::Required is listed as optional, matching what the reader
    // lets a document omit.
    EXPECT_EQ(
        keys, (std::vector<std::pair<std::string_view, bool>> {{"name", true}, {"tags", false}, {"offset", true}, {"untilMs", false}}));
}

} // namespace
} // namespace velmora::api
