/*
 * Tests the tag repository with its product and asset configurations, and the product repository
 * beside it, on the database of the settings fixture. The tests write through the repositories and
 * read back through their list calls, which the fixture helpers reduce to names, sort orders or
 * tag ids. Tag ids are generated, so expectations take them from the created tags instead of
 * spelling them out.
 */
#include "infra/db/library_tag_repository.h"

#include <gtest/gtest.h>

#include "infra/db/product_library_repository.h"
#include "support/settings_fixture.h"

namespace velmora::infra::db {
namespace {

using velmora::testing::error_of;

class LibraryTags : public velmora::testing::SettingsFixture {
protected:
    void SetUp() override
    {
        // The base must run first, because the repository is built on the database that settings()
        // provides.
        SettingsFixture::SetUp();
        m_tags.emplace(settings().database(), kProductTags);
    }

    LibraryTagRepository const& tags() const { return *m_tags; }

    LibraryTag create(std::string_view name)
    {
        // A failed create is recorded and yields an empty tag, so the test goes on and later
        // checks may fail as a consequence.
        auto tag = tags().create(name);
        EXPECT_TRUE(tag.has_value()) << error_of(tag);
        return tag.value_or(LibraryTag {});
    }

    std::vector<std::pair<std::string, std::int64_t>> names_and_orders() const
    {
        std::vector<std::pair<std::string, std::int64_t>> out;
        auto const all = tags().list_all().value();
        for (auto const& tag : all)
            out.emplace_back(tag.name, tag.sort_order);
        return out;
    }

    // Keeps the order of list_assignments, which the sorting checks depend on. A subject without
    // tags gives an empty list.
    std::vector<std::string> tags_of(std::string_view subject) const
    {
        std::vector<std::string> ids;
        auto const assignments = tags().list_assignments().value();
        for (auto const& assignment : assignments) {
            if (assignment.subject_id == subject)
                ids.push_back(assignment.tag_id);
        }
        return ids;
    }

    // Optional because the repository can be built only in SetUp, once the database is there.
    std::optional<LibraryTagRepository> m_tags;
};

using Orders = std::vector<std::pair<std::string, std::int64_t>>;

TEST_F(LibraryTags, names_are_trimmed_unique_and_case_sensitive)
{
    auto const red = create("  red ");
    EXPECT_EQ(red.name, "red");
    EXPECT_EQ(red.id.size(), 36u);
    EXPECT_EQ(error_of(tags().create("red")), kTagNameTaken);
    // U+3000 is the ideographic space: trimming covers it as well as ASCII blanks, which leaves no
    // name. The two refused creates use up no sort order, so "Red" gets 1.
    EXPECT_EQ(error_of(tags().create(" \u3000 ")), kTagNameEmpty);
    create("Red");
    EXPECT_EQ(names_and_orders(), (Orders {{"red", 0}, {"Red", 1}}));
    EXPECT_EQ(core::json_table::write_json(red).dump(),
        nlohmann::ordered_json({{"id", red.id}, {"name", "red"}, {"sortOrder", 0}, {"createdAt", red.created_at}}).dump());
}

TEST_F(LibraryTags, sort_order_continues_after_the_largest_and_keeps_gaps)
{
    struct Case {
        std::size_t deleted;
        std::int64_t next_order;
    };
    // Each round starts without tags, so a gets 0 and b gets 1. Deleting b leaves 0 as the largest
    // and c gets 1; deleting a leaves 1 as the largest, so c gets 2 and the gap at 0 stays.
    for (auto const& c : {Case {1, 1}, Case {0, 2}}) {
        SCOPED_TRACE(c.deleted);
        auto const existing = tags().list_all().value();
        for (auto const& tag : existing)
            ASSERT_TRUE(tags().remove(tag.id).has_value());
        std::vector<LibraryTag> made {create("a"), create("b")};
        ASSERT_TRUE(tags().remove(made[c.deleted].id).has_value());
        EXPECT_EQ(create("c").sort_order, c.next_order);
    }
    EXPECT_EQ(error_of(tags().remove("no such tag")), kTagNotFound);
}

TEST_F(LibraryTags, replacement_dedupes_trims_and_sorts_by_bytes)
{
    auto const first = create("first");
    auto const second = create("second");
    // Either generated id may be the smaller one, so the expected order is worked out here. The
    // list below is passed in reverse, with a blank entry and a padded duplicate, and must shrink
    // to these two ids.
    auto const sorted = std::min(first.id, second.id);
    auto const other = std::max(first.id, second.id);
    ASSERT_TRUE(tags().set_subject_tags("prod-1", {other, " " + sorted, "", sorted}).has_value());
    EXPECT_EQ(tags_of("prod-1"), (std::vector<std::string> {sorted, other}));
    auto const assignments = tags().list_assignments().value();
    EXPECT_EQ(
        tags().assignment_json(assignments.front()).dump(), nlohmann::ordered_json({{"productId", "prod-1"}, {"tagId", sorted}}).dump());

    // The valid first id must not be stored either: the list is checked as a whole before the old
    // assignments give way.
    EXPECT_EQ(error_of(tags().set_subject_tags("prod-1", {first.id, "no such tag"})), kProductTags.unknown_tag_in_list);
    EXPECT_EQ(tags_of("prod-1"), (std::vector<std::string> {sorted, other})) << "a refused list changes nothing";

    ASSERT_TRUE(tags().set_subject_tags("prod-2", {first.id}).has_value());
    // Removing a tag also removes its assignments: prod-1 keeps only the second tag and prod-2 has
    // none left.
    ASSERT_TRUE(tags().remove(first.id).has_value());
    EXPECT_EQ(tags_of("prod-1"), std::vector<std::string> {second.id});
    EXPECT_TRUE(tags_of("prod-2").empty());

    // A list of blanks counts as an empty list and clears the subject.
    ASSERT_TRUE(tags().set_subject_tags("prod-1", {" ", ""}).has_value());
    EXPECT_TRUE(tags_of("prod-1").empty());
}

TEST_F(LibraryTags, subjects_are_looked_up_in_their_own_table)
{
    ProductLibraryRepository products(settings().database());
    ASSERT_TRUE(products.insert({"prod-1", "P", "", "", "", 1, 1}).has_value());
    EXPECT_TRUE(tags().subject_exists("prod-1").value());
    EXPECT_FALSE(tags().subject_exists("prod-2").value());
    // Same database, other configuration: a product id must not pass for an asset.
    LibraryTagRepository assets(settings().database(), kAssetTags);
    EXPECT_FALSE(assets.subject_exists("prod-1").value());
}

TEST_F(LibraryTags, product_rows_read_back_as_written_newest_first)
{
    ProductLibraryRepository products(settings().database());
    EXPECT_TRUE(products.list_all().value().empty());
    core::LibraryProduct const older {"prod-1", "Old", "", "/b.png", "/d", 10, 10};
    core::LibraryProduct const newer {"prod-2", "New", "points", "", "", 11, 11};
    ASSERT_TRUE(products.insert(older).has_value());
    ASSERT_TRUE(products.insert(newer).has_value());
    EXPECT_EQ(products.list_all().value(), (std::vector<core::LibraryProduct> {newer, older}));
    EXPECT_EQ(core::json_table::write_json(older).at("sellingPoints"), "");
    // A second insert with the same id fails instead of replacing the row.
    EXPECT_FALSE(products.insert(older).has_value());
    // Updating an unknown id succeeds without adding a row, which the count of 2 below confirms.
    ASSERT_TRUE(products.update_name("prod-none", "x", 99).has_value());
    ASSERT_TRUE(products.update_selling_points("prod-1", "p", 20).has_value());
    auto const changed = products.get_by_id("prod-1").value();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->selling_points, "p");
    EXPECT_EQ(changed->updated_at, 20);
    EXPECT_EQ(products.list_all().value().size(), 2u);
    ASSERT_TRUE(products.remove("prod-1").has_value());
    // A missing product is a successful result holding nullopt, not an error.
    EXPECT_EQ(products.get_by_id("prod-1").value(), std::nullopt);
}

} // namespace
} // namespace velmora::infra::db
