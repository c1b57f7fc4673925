/*
 * Checks the record tables that turn C++ structs into JSON and back. Each sample struct carries a
 * static `kJson` table, and `read_record`, `write_json` and `kJsonKeys` work from that table
 * alone, so the tests need no hand-written decoder for a struct. Text goes through `decode_text`,
 * which hands the parsed value to the record reader. The order of fields in a table matters twice:
 * it gives the positions in the array form and the order of keys on output. Error texts are
 * compared whole, positions included.
 */
#include "infra/json/json_record.h"

#include <gtest/gtest.h>

namespace velmora::infra::json {
namespace {

// Its two members appear in `Probe`'s JSON as plain top-level keys, not as an object of their own.
struct Window {
    std::uint64_t offset = 0;
    std::optional<std::int64_t> until_ms;
};

// Exercises every kind of field: required, nullable, list, nested member.
struct Probe {
    std::string name;
    // Holds nothing after a JSON null, which keeps null apart from an empty list.
    std::optional<std::vector<std::string>> tags;
    Window window;

    // The order here fixes the array form: name is element 0, tags 1, offset 2 and untilMs 3. The
    // last two reach through `window` with `nested`, so the JSON stays flat while the struct does
    // not.
    static constexpr auto kJson = json_record("Probe", RecordLayout::ObjectOrArray,
        json_field("name", &Probe::name, read_string, Presence::Required), json_field("tags", &Probe::tags, nullable(list_of(read_string))),
        json_field("offset", nested(&Probe::window, &Window::offset), read_u64, Presence::Required),
        json_field("untilMs", nested(&Probe::window, &Window::until_ms), nullable(read_i64)));
};

// Takes the object layout alone, so an array is refused even when its single value would fit.
struct Label {
    std::string text;

    static constexpr auto kJson
        = json_record("Label", RecordLayout::Object, json_field("text", &Label::text, read_string, Presence::Required));
};

enum class Shade { Light, Dark };

std::string_view shade_name(Shade shade) { return shade == Shade::Dark ? "dark" : "light"; }

// Cannot fail: a missing match, such as "blue" or the number 5, reads as `Light`, because
// `as_string` is checked for null before it is compared.
core::AppResult<Shade> read_shade(Value const& value)
{
    auto const* text = value.as_string();
    return text != nullptr && *text == "dark" ? Shade::Dark : Shade::Light;
}

// Fields with a writer of their own, one left out while empty, and defaults
// of its own.
struct Theme {
    // These initial values differ from those in `defaults()` in all three members, so a test can
    // tell which of the two sets a read started from.
    Shade shade = Shade::Light;
    std::optional<std::string> accent;
    std::uint64_t size = 12;

    static Theme defaults() { return {Shade::Dark, "blue", 14}; }

    // `shade` needs a writer because an enum has no JSON form of its own here. `accent` disappears
    // from the output when unset, where an unmarked optional is written as null.
    static constexpr auto kJson
        = json_record("Theme", RecordLayout::Object, json_field("shade", &Theme::shade, read_shade).written_by(shade_name),
            json_field("accent", &Theme::accent, read_optional_string).omitted_when_empty(), json_field("size", &Theme::size, read_u64));
};

core::AppResult<Probe> read(std::string_view text) { return decode_text(text, read_record<Probe>); }

std::string error_of(std::string_view text)
{
    // Success gives a text that matches no expected error, so a document that wrongly decodes
    // shows up as a plain mismatch.
    auto const probe = read(text);
    return probe ? std::string("(decoded)") : probe.error().message;
}

TEST(JsonRecord, reads_an_object_or_an_array_of_the_values_in_field_order)
{
    // The object has its keys out of table order and an unknown key, `other`, which is skipped.
    // The array gives the same values by position, so both must fill the same record.
    for (auto const* text :
        {R"({"untilMs": -5, "offset": 3, "other": {}, "name": "n", "tags": ["a", "b"]})", R"(["n", ["a", "b"], 3, -5])"}) {
        auto const probe = read(text);
        ASSERT_TRUE(probe.has_value()) << probe.error().message;
        EXPECT_EQ(probe->name, "n");
        EXPECT_EQ(probe->tags, (std::vector<std::string> {"a", "b"}));
        EXPECT_EQ(probe->window.offset, 3u);
        EXPECT_EQ(probe->window.until_ms, -5);
    }
    // A null `tags` and an absent `untilMs` both end as nullopt. The zero offset still counts as
    // present, which its required mark demands.
    auto const bare = read(R"({"name": "n", "tags": null, "offset": 0})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->tags.has_value());
    EXPECT_FALSE(bare->window.until_ms.has_value());
}

// A short array form may end after its last required field.
struct Short {
    std::string name;
    std::optional<std::string> note;
    // The last required field, at index 2. An array therefore needs at least three elements and
    // may have up to five; `note` before it can be null but not left out.
    std::uint64_t size = 0;
    std::optional<std::string> tail;
    std::optional<std::string> last;

    static constexpr auto kJson
        = json_record("Short", RecordLayout::ObjectOrShortArray, json_field("name", &Short::name, read_string, Presence::Required),
            json_field("note", &Short::note, read_optional_string), json_field("size", &Short::size, read_u64, Presence::Required),
            json_field("tail", &Short::tail, read_optional_string), json_field("last", &Short::last, read_optional_string));
};

TEST(JsonRecord, a_short_array_form_may_leave_off_the_optional_values_after_the_last_required_one)
{
    auto const three = decode_text(R"(["n", null, 2])", read_record<Short>);
    ASSERT_TRUE(three.has_value()) << three.error().message;
    EXPECT_EQ(three->size, 2u);
    EXPECT_FALSE(three->tail.has_value());
    auto const four = decode_text(R"(["n", "x", 2, "t"])", read_record<Short>);
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->tail, "t");
    EXPECT_FALSE(four->last.has_value());

    // Two elements stop before `size`, and six are one more than the table has. Both messages name
    // the length instead of a position.
    std::pair<std::string_view, std::string_view> const refused[] = {
        {R"(["n", null])", "invalid length 2, expected struct Short with 5 elements"},
        {R"(["n", null, 2, null, null, 6])", "invalid length 6, expected fewer elements in array"},
    };
    for (auto const& [text, error] : refused) {
        auto const record = decode_text(text, read_record<Short>);
        ASSERT_FALSE(record.has_value()) << text;
        EXPECT_EQ(record.error().message, error);
    }
}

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
    // Columns count up to the last byte read: the repeated `name` is reported at 33, its closing
    // quote, and the missing `offset` at 13, the closing brace.
    for (auto const& [text, error] : cases)
        EXPECT_EQ(error_of(text), error) << text;

    // Column 0 because a container is reported where it starts, before its bracket is counted.
    auto const label = decode_text(R"(["x"])", read_record<Label>);
    ASSERT_FALSE(label.has_value());
    EXPECT_EQ(label.error().message, "invalid type: sequence, expected struct Label at line 1 column 0");
}

TEST(JsonRecord, writes_the_keys_of_its_table_in_field_order)
{
    Probe probe {"n", std::nullopt, {3, -5}};
    EXPECT_EQ(write_json(probe).dump(), R"({"name":"n","tags":null,"offset":3,"untilMs":-5})");
    // Swaps which optional is set, so both the null and the filled form of each are seen across
    // the two dumps.
    probe.tags = {"a"};
    probe.window.until_ms.reset();
    EXPECT_EQ(write_json(std::vector {probe}).dump(), R"([{"name":"n","tags":["a"],"offset":3,"untilMs":null}])");
    EXPECT_EQ(write_json(std::optional<Label> {}).dump(), "null");
}

TEST(JsonRecord, writes_a_field_by_its_own_writer_and_leaves_out_an_empty_one_so_marked)
{
    // With `accent` set it keeps its place between the other two keys; in the default `Theme` the
    // key is gone altogether.
    EXPECT_EQ(write_json(Theme {Shade::Dark, "red", 3}).dump(), R"({"shade":"dark","accent":"red","size":3})");
    EXPECT_EQ(write_json(Theme {}).dump(), R"({"shade":"light","size":12})");
}

TEST(JsonRecord, reads_over_defaults_keeping_what_the_value_lacks)
{
    // Only `size` comes from the text; "dark" and "blue" come from `defaults()`.
    auto const over_defaults = decode_text(R"({"size": 20})", read_record_over_defaults<Theme>);
    ASSERT_TRUE(over_defaults.has_value()) << over_defaults.error().message;
    EXPECT_EQ(write_json(*over_defaults).dump(), R"({"shade":"dark","accent":"blue","size":20})");
    // Without defaults the gaps keep the member initialisers: size is 12 and not 14, and the unset
    // accent is left out of the dump.
    auto const plain = decode_text(R"({"shade": "dark"})", read_record<Theme>);
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    EXPECT_EQ(write_json(*plain).dump(), R"({"shade":"dark","size":12})");
}

TEST(JsonRecord, lists_its_keys_with_their_presence)
{
    std::vector<std::pair<std::string_view, bool>> keys;
    // Keys come in table order under their JSON names, so the nested members are listed as
    // `offset` and `untilMs`.
    for (auto const& key : kJsonKeys<Probe>)
        keys.emplace_back(key.key, key.required);
    EXPECT_EQ(
        keys, (std::vector<std::pair<std::string_view, bool>> {{"name", true}, {"tags", false}, {"offset", true}, {"untilMs", false}}));
}

} // namespace
} // namespace velmora::infra::json
