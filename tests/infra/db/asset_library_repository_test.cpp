/*
 * Checks the store of library assets against the database of the settings fixture: inserting,
 * listing, looking up, deleting and the changes of the prompt status. Most rows go in through the
 * repository, while a helper with plain SQL plants words that the typed insert could not produce.
 * Times are passed in by the tests, so the order of a list and the time of an update can be
 * compared exactly.
 */
#include "infra/db/asset_library_repository.h"

#include <gtest/gtest.h>

#include "support/settings_fixture.h"

namespace velmora::infra::db {
namespace {

using core::AssetLibraryItem;
using core::AssetMediaType;
using core::AssetPromptStatus;
using velmora::testing::error_of;

class AssetLibraryStore : public velmora::testing::SettingsFixture {
protected:
    // The base class goes first because it provides the settings whose database the repository is
    // built on. The optional puts off the construction until then.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        m_assets.emplace(settings().database());
    }

    AssetLibraryRepository const& assets() const { return *m_assets; }

    // Unwraps twice, first the result of the query and then the optional row, so it suits only ids
    // that are in the table.
    AssetLibraryItem stored(std::string_view id) const { return assets().get_by_id(id).value().value(); }

    // Goes past the enums of the repository to store any text as media type and status. A failed
    // assertion here ends only this helper, not the test that called it.
    void insert_raw(std::string_view id, std::string_view media_type, std::string_view status) const
    {
        auto inserted = settings().database().with_connection([&](Connection& connection) -> core::AppResult<void> {
            TRY(connection.execute("INSERT INTO asset_library (id, name, media_type, file_path, prompt_status, prompt_error, created_at, "
                                   "updated_at) VALUES (?1, 'n', ?2, '/f', ?3, NULL, 1, 1)",
                {id, media_type, status}));
            return {};
        });
        ASSERT_TRUE(inserted.has_value()) << error_of(inserted);
    }

    std::optional<AssetLibraryRepository> m_assets;
};

// The values are matched to the fields by position, so their order must follow the struct. Both
// times are the same at first, which lets later updates show in updated_at alone.
AssetLibraryItem item(std::string id, std::int64_t created_at)
{
    return {std::move(id), "name", AssetMediaType::Video, "/w/素材库/20240101/a.mp4", AssetPromptStatus::Pending, "", std::nullopt,
        created_at, created_at};
}

TEST_F(AssetLibraryStore, stores_and_lists_items_newest_first)
{
    EXPECT_TRUE(assets().list_all().value().empty());
    ASSERT_TRUE(assets().insert(item("asset-old", 1)).has_value());
    ASSERT_TRUE(assets().insert(item("asset-new", 2)).has_value());
    auto const all = assets().list_all().value();
    ASSERT_EQ(all.size(), 2u);
    // Compares the whole item, so each stored field must come back unchanged, including the path
    // with non-ASCII characters.
    EXPECT_EQ(all[0], item("asset-new", 2));
    EXPECT_EQ(all[1].id, "asset-old");
    EXPECT_EQ(assets().get_by_id("asset-none").value(), std::nullopt);
    // A second insert with a known id must fail instead of replacing the row.
    EXPECT_NE(error_of(assets().insert(item("asset-old", 3))), "<success>");

    ASSERT_TRUE(assets().delete_by_id("asset-old").has_value());
    // Deleting an id that is already gone still counts as success, so callers need not check for
    // the row first.
    ASSERT_TRUE(assets().delete_by_id("asset-old").has_value());
    EXPECT_EQ(assets().list_all().value().size(), 1u);
}

TEST_F(AssetLibraryStore, reads_unknown_media_types_and_statuses_leniently)
{
    struct Case {
        std::string_view media_type;
        std::string_view status;
        AssetMediaType expected_type;
        AssetPromptStatus expected_status;
    };
    // Words are matched without regard to case and outer spaces: "VIDEO " is a video. Unknown
    // words fall back instead of failing the read, so "audio" becomes an image and "done" becomes
    // pending.
    Case const cases[] = {
        {"VIDEO ", " Success", AssetMediaType::Video, AssetPromptStatus::Success},
        {"audio", "done", AssetMediaType::Image, AssetPromptStatus::Pending},
        {"image", "GENERATING", AssetMediaType::Image, AssetPromptStatus::Generating},
    };
    int index = 0;
    for (auto const& c : cases) {
        auto const id = std::to_string(index++);
        insert_raw(id, c.media_type, c.status);
        EXPECT_EQ(stored(id).media_type, c.expected_type) << c.media_type;
        EXPECT_EQ(stored(id).prompt_status, c.expected_status) << c.status;
    }
}

TEST_F(AssetLibraryStore, prompt_updates_move_the_status_and_keep_or_clear_fields)
{
    ASSERT_TRUE(assets().insert(item("a", 1)).has_value());
    // A success followed by a failure: the failure must add its error text and time without wiping
    // the prompt gained before.
    ASSERT_TRUE(assets().mark_prompt_success("a", "warm light", 5).has_value());
    ASSERT_TRUE(assets().mark_prompt_failed("a", "boom", 6).has_value());
    auto failed = stored("a");
    EXPECT_EQ(failed.prompt_status, AssetPromptStatus::Failed);
    EXPECT_EQ(failed.reuse_prompt, "warm light");
    EXPECT_EQ(failed.prompt_error, "boom");
    EXPECT_EQ(failed.updated_at, 6);

    // Starting again clears the old error, so a row being generated does not show the failure of
    // the last attempt.
    ASSERT_TRUE(assets().update_prompt_generating("a", 7).has_value());
    EXPECT_EQ(stored("a").prompt_status, AssetPromptStatus::Generating);
    EXPECT_EQ(stored("a").prompt_error, std::nullopt);
    ASSERT_TRUE(assets().mark_prompt_failed("a", "again", 8).has_value());
    // An empty prompt is a real result: it replaces "warm light" and is not taken as "keep the old
    // one".
    ASSERT_TRUE(assets().mark_prompt_success("a", "", 9).has_value());
    auto const succeeded = stored("a");
    EXPECT_EQ(succeeded.prompt_status, AssetPromptStatus::Success);
    EXPECT_EQ(succeeded.reuse_prompt, "");
    EXPECT_EQ(succeeded.prompt_error, std::nullopt);
    // Pins the names and order of the JSON keys, null for the missing error and the path written
    // without escapes. createdAt is still 1 after updates that moved updatedAt to 9.
    EXPECT_EQ(core::json_table::write_json(succeeded).dump(),
        R"({"id":"a","name":"name","mediaType":"video","filePath":"/w/素材库/20240101/a.mp4","promptStatus":"success",)"
        R"("reusePrompt":"","promptError":null,"createdAt":1,"updatedAt":9})");
    // An update that matches no row is no error either.
    ASSERT_TRUE(assets().mark_prompt_success("none", "x", 1).has_value());
}

} // namespace
} // namespace velmora::infra::db
