/*
 * Checks the asset library from import to deletion, and the background job that asks a cloud
 * service for a reuse prompt. An import copies a source file into a dated workspace folder, stores
 * a record, and leaves the prompt to a job that later updates that record. Tests therefore read
 * the repository again and do not rely on the reply, and they poll until the job has ended before
 * checking its result. The cloud is a local fake whose replies must be scripted before the import
 * that triggers the request.
 */
#include "core/library/asset_library_actions.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/library/asset_reuse_prompt.h"
#include "core/library/library_fixture.h"
#include "core/library/workspace_library_root.h"
#include "infra/background/job_group.h"
#include "support/cloud_fake.h"
#include "support/runtime_bundle.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::library {
namespace {

namespace fs = std::filesystem;
using velmora::testing::CloudFake;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::write_file;

constexpr std::string_view kDay = "20240102";

class AssetLibrary : public velmora::testing::LibraryFixture {
protected:
    // Built anew for each call from references and settings held by the fixture, so a setting
    // changed in the middle of a test takes effect on the next action.
    AssetLibraryActions actions() const { return {m_assets, m_tags, m_settings, m_cloud_api_base_url, m_prompt_jobs}; }

    fs::path source(std::string const& name, std::string const& bytes = "asset bytes") const { return source_file(name, bytes); }

    // Gives back the reply or error exactly as the action returned it; use it where a refusal or
    // the reply itself is under test.
    AppResult<AssetLibraryItem> import(fs::path const& file, std::string token = "", std::string name = "", std::string_view date = kDay,
        std::optional<std::string> language = std::nullopt)
    {
        return actions().create_item({std::move(token), std::move(name), file.string(), std::string(date), std::move(language)});
    }

    // Returns the stored record, which can differ from the reply: an import without a token is
    // answered as pending but stored as failed.
    AssetLibraryItem imported(fs::path const& file, std::string token = "", std::optional<std::string> language = std::nullopt)
    {
        auto created = import(file, std::move(token), "", kDay, std::move(language));
        EXPECT_TRUE(created.has_value()) << error_of(created);
        // After a failed import this looks up an empty id, so the test reports failures and goes
        // on instead of reading a missing value.
        return stored(created.value_or(AssetLibraryItem {}).id);
    }

    AssetLibraryItem stored(std::string const& id)
    {
        auto item = m_assets.get_by_id(id);
        EXPECT_TRUE(item.has_value() && item->has_value()) << id;
        // Two layers are unwrapped: the outer result says whether the query worked, the inner
        // optional whether the row exists. Either one missing gives an empty item after the
        // failure is recorded.
        return item.value_or(std::nullopt).value_or(AssetLibraryItem {});
    }

    // The item once its prompt job has ended.
    AssetLibraryItem settled(std::string const& id)
    {
        // On timeout the item is returned as it stands, still pending or generating, so the
        // caller's status check fails instead of the test hanging.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            auto item = stored(id);
            bool const busy = item.prompt_status == AssetPromptStatus::Pending || item.prompt_status == AssetPromptStatus::Generating;
            if (!busy || std::chrono::steady_clock::now() > deadline)
                return item;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    fs::path day_folder() const { return m_workspace / "素材库" / std::string(kDay); }

    infra::db::AssetLibraryRepository m_assets {m_database};
    infra::db::LibraryTagRepository m_tags {m_database, infra::db::kAssetTags};
    // Must come before the address below, which is read from it while the members are initialised.
    CloudFake m_cloud;
    // Trailing slashes on the cloud address are dropped from request paths.
    std::string m_cloud_api_base_url = m_cloud.api_base_url() + "//";

    // Joins the prompt jobs before the fixture's store goes.
    infra::background::JobGroup m_prompt_jobs {"asset prompt jobs"};
};

TEST_F(AssetLibrary, importing_a_name_twice_numbers_the_second_copy)
{
    auto const photo = source("photo.PNG", "first");
    auto const first = imported(photo);
    auto const second = imported(photo);
    EXPECT_EQ(first.file_path, (day_folder() / "photo.PNG").string());
    // The number goes between stem and extension, starts at 2, and leaves the case of the
    // extension alone.
    EXPECT_EQ(second.file_path, (day_folder() / "photo2.PNG").string());
    // The default display name follows the numbered file, not the source name.
    EXPECT_EQ(second.name, "photo2");
    EXPECT_EQ(second.media_type, AssetMediaType::Image);
    EXPECT_EQ(read_file(second.file_path), "first");
    // The source must still be there: an import copies and does not move.
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_TRUE(second.id.starts_with("asset-"));
    // "asset-" has 6 characters and is followed by 36 more, the length of a UUID in text form.
    EXPECT_EQ(second.id.size(), 6u + 36u);

    auto const named = import(source("clip.webm"), "", "  Beach  ");
    ASSERT_TRUE(named.has_value()) << error_of(named);
    EXPECT_EQ(named->name, "Beach");
    EXPECT_EQ(named->media_type, AssetMediaType::Video);
    // photo.PNG and photo2.PNG are taken by now, so the next free number is 3; a name that is not
    // taken comes back without a number.
    EXPECT_EQ(resolve_incremental_file_path(day_folder() / "photo.PNG"), day_folder() / "photo3.PNG");
    EXPECT_EQ(resolve_incremental_file_path(day_folder() / "free.png"), day_folder() / "free.png");
}

TEST_F(AssetLibrary, refusals_name_their_reason_and_leave_nothing_behind)
{
    auto const photo = source("photo.png");
    struct Case {
        fs::path file;
        std::string_view date;
        std::string_view expected;
    };
    // The date rows are an eight-character text with hyphens, eight full-width digits, and seven
    // digits: the folder name must be exactly eight ASCII digits. A directory in place of a file
    // counts as unreadable, like a missing file.
    Case const cases[] = {
        {photo, "2024-1-1", kDateFolderInvalid},
        {photo, "２０２４０１０２", kDateFolderInvalid},
        {photo, "2024010", kDateFolderInvalid},
        {m_folder / "sources/none.png", kDay, kSourceUnreadable},
        {m_folder / "sources", kDay, kSourceUnreadable},
        {source("clip.tiff"), kDay, kUnsupportedMedia},
        {source("noextension"), kDay, kUnsupportedMedia},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(import(c.file, "", "", c.date)), c.expected) << c.file << " " << c.date;
    // Not even the assets folder may exist, which shows that these refusals happen before anything
    // is created.
    EXPECT_FALSE(fs::exists(m_workspace / "素材库"));
    EXPECT_TRUE(m_assets.list_all().value().empty());

    // A configured root that does not exist and an empty setting are separate errors, so a user
    // can be told which one applies.
    set_setting("workspace.root", (m_folder / "gone").string());
    EXPECT_EQ(error_of(import(photo)), kWorkspaceInvalid);
    set_setting("workspace.root", "");
    EXPECT_EQ(error_of(import(photo)), kWorkspaceNotConfigured);

    set_setting("workspace.root", m_workspace.string());
    // The blanks are trimmed, and the digits are not checked against a calendar.
    ASSERT_TRUE(import(photo, "", "", " 99999999 ").has_value());
    EXPECT_TRUE(fs::is_regular_file(m_workspace / "素材库/99999999/photo.png"));
}

TEST_F(AssetLibrary, an_import_without_token_is_stored_failed_but_answered_pending)
{
    // A token of blanks counts as no token. The reply stays pending without an error, while the
    // record read back carries the failure.
    auto const created = import(source("photo.png"), "  ");
    ASSERT_TRUE(created.has_value()) << error_of(created);
    EXPECT_EQ(created->prompt_status, AssetPromptStatus::Pending);
    EXPECT_EQ(created->prompt_error, std::nullopt);
    auto const item = stored(created->id);
    EXPECT_EQ(item.prompt_status, AssetPromptStatus::Failed);
    EXPECT_EQ(item.prompt_error, kNotSignedIn);
}

TEST_F(AssetLibrary, concurrent_imports_of_one_name_give_separate_files)
{
    constexpr int kImports = 8;
    std::vector<fs::path> sources;
    for (int index = 0; index < kImports; ++index)
        sources.push_back(source(fmt::format("{}/photo.png", index), std::to_string(index)));
    std::vector<std::string> paths(kImports);
    std::vector<std::thread> threads;
    for (int index = 0; index < kImports; ++index) {
        // The index is captured by value because the loop variable moves on while the threads run.
        // Each thread writes to its own element of paths, so the vector needs no lock.
        threads.emplace_back([&, index] {
            auto created = import(sources[index]);
            // An error text is stored in place of a path, so a failed import appears in the checks
            // after the join.
            paths[index] = created ? created->file_path : error_of(created);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Eight different paths show that no two imports chose the same name; the contents checked
    // below show that none wrote over another's file.
    std::set<std::string> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), std::size_t(kImports));
    for (int index = 0; index < kImports; ++index)
        EXPECT_EQ(read_file(paths[index]), std::to_string(index)) << paths[index];
}

TEST_F(AssetLibrary, import_fails_instead_of_overwriting_when_the_numbers_run_out)
{
    fs::create_directories(day_folder());
    write_file(day_folder() / "photo.png", "kept");
    // Occupies every numbered name up to the last one that is tried, so that no free name is left.
    for (int number = 2; number <= kLastNumberedSuffix; ++number)
        std::ofstream(day_folder() / fmt::format("photo{}.png", number)).put('x');
    // With nothing free the function returns the path it was given, although that file exists.
    // Callers must therefore copy without overwriting, which is what the "File exists" error of
    // the import shows.
    EXPECT_EQ(resolve_incremental_file_path(day_folder() / "photo.png"), day_folder() / "photo.png");
    EXPECT_EQ(error_of(import(source("photo.png"))), fmt::format(fmt::runtime(kCopyAssetFailed), "File exists"));
    EXPECT_EQ(read_file(day_folder() / "photo.png"), "kept");
    EXPECT_TRUE(m_assets.list_all().value().empty());
}

TEST_F(AssetLibrary, deleting_removes_the_file_only_inside_an_assets_folder)
{
    auto const remove = [&](std::string const& id, RemoveAssetFile remove_file) { return actions().delete_item(id, remove_file); };
    // Writes a record straight into the repository, bypassing the import, so that it can point to
    // places an import would not choose. An existing file is left as it is, which keeps the
    // contents behind the link below intact.
    auto const insert_at = [&](fs::path const& file) {
        if (!fs::exists(file))
            write_file(file, "x");
        AssetLibraryItem item {"asset-" + file.filename().string(), "n", AssetMediaType::Image, file.string(), AssetPromptStatus::Success,
            "", std::nullopt, 1, 1};
        EXPECT_TRUE(m_assets.insert(item).has_value());
        return item.id;
    };

    EXPECT_EQ(error_of(remove("asset-none", RemoveAssetFile::Yes)), kAssetNotFoundKey);

    auto const kept = imported(source("keep.png"));
    // The tag assignment is made so that its removal can be checked: deleting the asset must clear
    // it, even when the file is kept.
    ASSERT_TRUE(m_tags.set_subject_tags(kept.id, {m_tags.create("warm").value().id}).has_value());
    ASSERT_TRUE(remove(kept.id, RemoveAssetFile::No).has_value());
    EXPECT_TRUE(fs::exists(kept.file_path));
    EXPECT_TRUE(m_tags.list_assignments().value().empty());

    // The English folder name is accepted as an assets folder as well as the Chinese one.
    auto const english = insert_at(m_workspace / "Assets/20240101/en.png");
    ASSERT_TRUE(remove(english, RemoveAssetFile::Yes).has_value());
    EXPECT_FALSE(fs::exists(m_workspace / "Assets/20240101/en.png"));

    auto const in_product = insert_at(m_workspace / "商品库/mug/product.png");
    // The file lies inside the workspace but not in an assets folder. The call reports an error
    // and leaves the file, yet the record is gone afterwards, so an error here does not mean that
    // nothing happened.
    EXPECT_EQ(error_of(remove(in_product, RemoveAssetFile::Yes)), kAssetFileOutsideLibraryKey);
    EXPECT_TRUE(fs::exists(m_workspace / "商品库/mug/product.png"));
    EXPECT_EQ(m_assets.get_by_id(in_product).value(), std::nullopt);

    // A link inside the assets folder that leads out of it.
    write_file(m_folder / "outside/secret.png", "secret");
    fs::create_directories(m_workspace / "素材库");
    fs::create_directory_symlink(m_folder / "outside", m_workspace / "素材库/linked");
    auto const through_link = insert_at(m_workspace / "素材库/linked/secret.png");
    EXPECT_EQ(error_of(remove(through_link, RemoveAssetFile::Yes)), kAssetFileOutsideLibraryKey);
    // As text this path starts with the assets folder, but it resolves to outside.png next to it.
    // A plain prefix comparison would delete that file, so the path has to be resolved first.
    auto const climbing = insert_at(m_workspace / "素材库/../outside.png");
    EXPECT_EQ(error_of(remove(climbing, RemoveAssetFile::Yes)), kAssetFileOutsideLibraryKey);
    EXPECT_EQ(read_file(m_folder / "outside/secret.png"), "secret");
    EXPECT_TRUE(fs::exists(m_workspace / "outside.png"));

    auto const gone = imported(source("gone.png"));
    // The file has vanished before the deletion. That is not an error, as the wanted state is
    // already reached.
    fs::remove(gone.file_path);
    ASSERT_TRUE(remove(gone.id, RemoveAssetFile::Yes).has_value());
    // Also covers the refused deletions above, whose records must all have been removed.
    EXPECT_EQ(m_assets.list_all().value().size(), 0u);
}

TEST_F(AssetLibrary, media_type_follows_the_extension)
{
    struct Case {
        std::string_view name;
        std::optional<AssetMediaType> expected;
    };
    // Just the last extension counts, so a.mp4.txt is not a video. The last name ends in a byte
    // that is not valid UTF-8 and must give no type instead of throwing.
    Case const cases[] = {{"a.PNG", AssetMediaType::Image}, {"a.jpeg", AssetMediaType::Image}, {"a.avif", AssetMediaType::Image},
        {"a.bmp", AssetMediaType::Image}, {"a.MOV", AssetMediaType::Video}, {"a.webm", AssetMediaType::Video}, {"a.tiff", std::nullopt},
        {"a", std::nullopt}, {"a.mp4.txt", std::nullopt}, {"a.\xff", std::nullopt}};
    for (auto const& c : cases)
        EXPECT_EQ(detect_media_type(std::string(c.name)), c.expected) << c.name;
}

TEST_F(AssetLibrary, tags_are_set_for_an_existing_asset_only)
{
    auto const item = imported(source("photo.png"));
    auto const tag = m_tags.create("warm").value();
    // The id is trimmed before the lookup, and the assignment is stored under the trimmed id.
    ASSERT_TRUE(actions().set_asset_tags("  " + item.id + " ", {tag.id}).has_value());
    ASSERT_EQ(m_tags.list_assignments().value().size(), 1u);
    EXPECT_EQ(m_tags.list_assignments().value()[0].subject_id, item.id);
    // A blank id and an unknown id give different errors, so the check for blanks must come before
    // the lookup.
    EXPECT_EQ(error_of(actions().set_asset_tags("  ", {tag.id})), infra::db::kAssetTags.invalid_subject_id);
    EXPECT_EQ(error_of(actions().set_asset_tags("asset-none", {tag.id})), infra::db::kAssetTags.subject_not_found);
}

// The reuse prompt job against the fake cloud.
class AssetPrompt : public AssetLibrary {
protected:
    AssetPrompt()
    {
        // The fake issues the token, so each test runs with a token that the fake knows.
        m_token = m_cloud.control(infra::http::HttpMethod::Post, "/__control/tokens", nlohmann::json::object())["accessToken"];
    }

    // Takes "image" or "video" and fills in the matching endpoint path; the rest of the spec says
    // how the fake should answer there.
    void script(std::string_view path, nlohmann::json spec) const
    {
        spec["path"] = fmt::format("/api/analysis/asset-library-{}-prompt", path);
        m_cloud.script(spec);
    }

    nlohmann::json received() const { return m_cloud.control(infra::http::HttpMethod::Get, "/__control/asset-prompts", nullptr); }

    // Runs the prompt step directly in the test's thread, without the job group, so the stored
    // result can be read as soon as it returns.
    AppResult<void> generate_prompt(std::string const& id)
    {
        return asset_reuse_prompt::generate_asset_library_prompt(m_assets, m_cloud_api_base_url, id, m_token, std::nullopt);
    }

    std::string m_token;
};

TEST_F(AssetPrompt, sends_the_file_as_multipart_and_stores_the_prompt)
{
    // The token has blanks around it and must arrive trimmed in the header checked below. A
    // language of blanks counts as none, so the request has a single part.
    auto const image = settled(imported(source("photo.JPG", "jpeg bytes"), "  " + m_token + " ", "  ").id);
    EXPECT_EQ(image.prompt_status, AssetPromptStatus::Success);
    EXPECT_EQ(image.reuse_prompt, "image style of photo.JPG");
    auto const video = settled(imported(source("clip.mov", "video"), m_token, " English ").id);
    EXPECT_EQ(video.reuse_prompt, "video style of clip.mov (English)");

    auto const requests = received();
    // The order is certain because the first item was awaited before the second import began.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["authorization"], "Bearer " + m_token);
    EXPECT_EQ(
        requests[0]["parts"], nlohmann::json::parse(R"([{"name":"media","fileName":"photo.JPG","contentType":"image/jpeg","size":10}])"));
    EXPECT_EQ(requests[1]["kind"], "video");
    // The language travels as a second part without a file name, trimmed from " English " to the 7
    // bytes of "English".
    EXPECT_EQ(requests[1]["parts"],
        nlohmann::json::parse(R"([{"name":"media","fileName":"clip.mov","contentType":"video/quicktime","size":5},)"
                              R"({"name":"promptLanguage","fileName":null,"contentType":null,"size":7,"text":"English"}])"));
    // The configured address ends in two slashes, so a double slash in a path would mean that they
    // were not removed before joining.
    for (auto const& request : m_cloud.requests())
        EXPECT_EQ(request["path"].get<std::string>().find("//"), std::string::npos);
}

TEST_F(AssetPrompt, failures_and_empty_prompts_are_stored_with_the_item)
{
    // The character takes 3 bytes in UTF-8, so this body has 1300 characters and 3900 bytes. The
    // expected error keeps 1200 characters, which is 3600 bytes; a cut counted in bytes would give
    // a shorter text.
    std::string long_body;
    for (int index = 0; index < 1300; ++index)
        long_body += "错";
    std::string not_json(300, 'x');
    struct Case {
        nlohmann::json reply;
        AssetPromptStatus status;
        std::string prompt;
        std::optional<std::string> error;
    };
    // The last row is a success: an empty prompt is a valid answer and is stored without an error,
    // unlike a reply that has no prompt field.
    Case const cases[] = {
        {{{"status", 401}, {"body", long_body}}, AssetPromptStatus::Failed, "",
            fmt::format("cloud asset library prompt failed (401): {}", long_body.substr(0, 1200 * 3))},
        {{{"status", 200}, {"body", not_json}}, AssetPromptStatus::Failed, "", std::nullopt},
        {{{"status", 200}, {"body", R"({"other":1})"}}, AssetPromptStatus::Failed, "",
            R"(failed to parse asset library prompt response: missing field `prompt` at line 1 column 11; body={"other":1})"},
        {{{"status", 200}, {"json", {{"prompt", ""}}}}, AssetPromptStatus::Success, "", std::nullopt},
    };
    for (auto const& c : cases) {
        script("image", c.reply);
        auto const item = settled(imported(source("photo.png"), m_token).id);
        EXPECT_EQ(item.prompt_status, c.status) << c.reply.dump().substr(0, 80);
        EXPECT_EQ(item.reuse_prompt, c.prompt);
        if (c.reply["body"] == not_json) {
            ASSERT_TRUE(item.prompt_error.has_value());
            // The parser's own wording in the middle is left open; just the prefix and the quoted
            // body are fixed, the latter cut from 300 to 240 characters.
            EXPECT_TRUE(item.prompt_error->starts_with("failed to parse asset library prompt response: "));
            EXPECT_TRUE(item.prompt_error->ends_with("; body=" + not_json.substr(0, 240)));
        } else {
            EXPECT_EQ(item.prompt_error, c.error);
        }
    }
}

TEST_F(AssetPrompt, a_missing_file_fails_without_a_request)
{
    // Imported without a token, so the import itself sends no request and the direct call below is
    // the one under test.
    auto const image = imported(source("photo.png"), "");
    fs::remove(image.file_path);
    // The call succeeds although the prompt failed: the failure is recorded in the item, not
    // returned.
    ASSERT_TRUE(generate_prompt(image.id).has_value());
    EXPECT_EQ(stored(image.id).prompt_error, asset_reuse_prompt::kAssetFileMissingKey);
    EXPECT_TRUE(received().empty());
}

TEST_F(AssetPrompt, an_item_deleted_while_its_request_runs_is_left_alone)
{
    // The delay opens a window in which the record can be deleted while the request is still
    // unanswered.
    script("image", {{"delayMs", 500}});
    auto const image = imported(source("photo.png"), m_token);
    // The fake logs the request on arrival and answers it half a second later.
    ASSERT_TRUE(velmora::testing::wait_until(
        [&] {
            auto const requests = m_cloud.requests();
            return std::ranges::any_of(requests,
                [](nlohmann::json const& request) { return request["path"].get<std::string>().ends_with("/asset-library-image-prompt"); });
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(actions().delete_item(image.id, RemoveAssetFile::No).has_value());
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Gives the job time to handle the late answer; without this pause the check below could pass
    // before the job tries to write.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(received().size(), 1u);
    // The late result must not bring the deleted record back.
    EXPECT_TRUE(m_assets.list_all().value().empty());
    // Deleted before the job reads it: nothing is sent.
    ASSERT_TRUE(generate_prompt(image.id).has_value());
    // Still the single request from before, so the second run ended without contacting the cloud.
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(AssetPrompt, the_token_stays_out_of_records_and_error_texts)
{
    script("image", {{"status", 500}, {"body", "denied"}});
    auto const item = settled(imported(source("photo.png"), m_token).id);
    EXPECT_EQ(item.prompt_error, "cloud asset library prompt failed (500): denied");
    // Each record is searched in its complete JSON form, so the token would be found in whichever
    // field it had ended up.
    auto const rows = m_assets.list_all().value();
    for (auto const& row : rows)
        EXPECT_EQ(core::json_table::write_json(row).dump().find(m_token), std::string::npos);
}

} // namespace
} // namespace velmora::core::library
