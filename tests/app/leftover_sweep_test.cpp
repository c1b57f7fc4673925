/*
 * Checks what a start of the application clears away after an earlier run was cut off, and what it
 * must leave. Each test lays out leftovers beside files that resemble them, opens the application
 * a second time on the same folder, and compares what is on disk. Names alone do not decide:
 * place, file type and whether a running job still holds the entry count too. The checks follow
 * the second start without waiting, so the clearing has to be done when open_again returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/base/workspace_library_dirs.h"
#include "infra/atomic_file.h"
#include "infra/db/settings_repository.h"
#include "infra/working_files.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
namespace dirs = core::workspace_library_dirs;
using namespace std::chrono_literals;
using velmora::testing::write_file;

// The shape that gets removed: a leading dot, velmora-, 16 lower-case hex digits and .part, with
// nothing after it.
constexpr char const* kLeftoverName = ".velmora-0123456789abcdef.part";

// Every path below `folder`, relative to it; links are listed, not followed.
std::set<std::string> entries_below(fs::path const& folder)
{
    std::set<std::string> entries;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        entries.insert(entry.path().lexically_relative(folder).string());
    return entries;
}

TEST(LeftoverSweep, start_removes_the_library_folders_temporaries_and_leaves_other_files_alone)
{
    velmora::testing::AppFixture app;
    auto const workspace = app.folder() / "workspace";
    // Stored in the settings, so that the second start looks in this workspace.
    ASSERT_TRUE(app.state().settings_repository().set_string_setting(infra::db::kSettingWorkspaceRoot, workspace.string()));
    // The folder names come from three languages on purpose: the library folders have to be found
    // whichever of these they were named in.
    auto const assets = dirs::library_folder_name(dirs::LibraryKind::Assets, "zh-CN");
    auto const scenes = dirs::library_folder_name(dirs::LibraryKind::Scenes, "en");
    auto const models = dirs::library_folder_name(dirs::LibraryKind::Models, "zh-TW");
    auto const products = dirs::library_folder_name(dirs::LibraryKind::Products, "zh-CN");
    auto const day = fs::path(assets) / "20240102";
    auto const product = fs::path(products) / "Mug_1";

    // Cut-off imports: in each library folder and in the folders right below.
    for (auto const& folder : {day, fs::path(scenes), fs::path(models), fs::path(products), product})
        write_file(workspace / folder / kLeftoverName, "cut off");
    // What is not ours, or not where imports write.
    auto const outside = app.folder() / "outside";
    write_file(outside / kLeftoverName, "the user's");
    std::set<std::string> kept;
    // Each misses the shape by one detail: no hex digits, upper case, 15 digits instead of 16, a
    // further extension, no leading dot; the last is an ordinary picture.
    for (auto const* name : {".velmora-notes.part", ".velmora-0123456789ABCDEF.part", ".velmora-0123456789abcde.part",
             ".velmora-0123456789abcdef.part.png", "velmora-0123456789abcdef.part", "photo.png"}) {
        write_file(workspace / day / name, "the user's");
        kept.insert((day / name).string());
    }
    // A folder whose name fits the shape exactly. Only files are removed, so it stays together
    // with its content.
    auto const folder_named_alike = fs::path(scenes) / ".velmora-aaaaaaaaaaaaaaaa.part";
    // The first lies in the workspace itself, above the library folders; the second lies two
    // levels below one, deeper than imports write.
    for (auto const& file : {fs::path(kLeftoverName), day / "album" / kLeftoverName, folder_named_alike / "inner.png"})
        write_file(workspace / file, "the user's");
    kept.insert({kLeftoverName, (day / "album").string(), (day / "album" / kLeftoverName).string(), folder_named_alike.string(),
        (folder_named_alike / "inner.png").string()});
    // A link with a fitting name stays, and so does its target.
    fs::create_symlink(outside / kLeftoverName, workspace / product / ".velmora-fedcba9876543210.part");
    // Sits where a product or day folder would, right below a library folder. Going through it
    // would delete the leftover outside the workspace.
    fs::create_symlink(outside, workspace / assets / "linked");
    kept.insert({(product / ".velmora-fedcba9876543210.part").string(), (fs::path(assets) / "linked").string()});
    // A write still going on.
    auto pending = infra::atomic_file::PendingFile::create_in(workspace / models);
    // Has to stay alive across the second start, since the test is about a temporary that is still
    // in use.
    ASSERT_TRUE(pending);
    ASSERT_TRUE(pending->write("in progress"));

    auto const later = app.open_again();

    // The folders themselves remain, even where the leftover was all they held, as in scenes.
    std::set<std::string> expected {assets, day.string(), scenes, models, products, product.string(),
        (fs::path(models) / pending->temporary_path().filename()).string()};
    expected.insert(kept.begin(), kept.end());
    EXPECT_EQ(entries_below(workspace), expected);
    EXPECT_EQ(velmora::testing::read_file(outside / kLeftoverName), "the user's");
    // Placing the file proves more than its name in the listing: the interrupted-looking write can
    // still be finished after the sweep.
    auto const placed = pending->place_if_free(workspace / models / "model.png");
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(*placed, infra::atomic_file::PendingFile::Placement::Placed);
}

TEST(LeftoverSweep, start_removes_what_killed_splits_strips_and_recognitions_left_and_spares_running_ones)
{
    velmora::testing::AppFixture app;
    velmora::testing::ScopedEnv environment;
    auto const temporary = app.folder() / "tmp";
    fs::create_directories(temporary);
    // Keeps the recognition leftovers, and the clearing of them, inside the fixture's folder and
    // off the machine's real temporary folder.
    environment.set("TMPDIR", temporary.string());
    auto const workspace = app.folder() / "workspace";
    ASSERT_TRUE(app.state().settings_repository().set_string_setting(infra::db::kSettingWorkspaceRoot, workspace.string()));
    auto const product = workspace / dirs::library_folder_name(dirs::LibraryKind::Products, "zh-CN") / "Mug_1";
    auto const strips = product / ".tmp";

    std::string const uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Written by hand with nothing holding them, as if the job that made them had been killed: a
    // video part, a folder of strip frames and a recognition folder.
    write_file(product / ("." + uuid + ".part.mp4"), "half a part");
    write_file(strips / (".strip_frames_" + uuid) / "frame_0000.png", "a frame");
    write_file(temporary / "velmora_ppocr_a1B2c3" / "ppocr_scan.py", "a script");
    for (auto const& kept : {product / "clip.mp4", strips / "strip.png", temporary / "other.txt"})
        write_file(kept, "the user's");
    // Jobs of another running copy of the application.
    auto const running_part = infra::working_files::HeldPath::video_part(product, ".mp4");
    // The held paths exist on disk from here on, without a write by the test, and are held until
    // it ends. That hold is all that sets them apart from the leftovers above.
    auto const running_frames = infra::working_files::HeldPath::strip_frames(strips);
    auto const running_recognition = infra::working_files::HeldPath::recognition_folder(temporary);
    ASSERT_TRUE(running_part && running_frames && running_recognition);

    auto const later = app.open_again();

    // The .tmp folder stays because only the frames folder inside it is a leftover; the finished
    // strip.png beside it is the user's.
    std::set<std::string> const kept_in_product {".tmp", "clip.mp4", running_part->path().filename().string(), ".tmp/strip.png",
        ".tmp/" + running_frames->path().filename().string()};
    EXPECT_EQ(entries_below(product), kept_in_product);
    EXPECT_EQ(entries_below(temporary), (std::set<std::string> {"other.txt", running_recognition->path().filename().string()}));
}

TEST(LeftoverSweep, start_removes_an_interrupted_bundle_download_and_a_later_install_works)
{
    velmora::testing::CloudFake cloud;
    auto const& bundle = velmora::testing::shared_fake_runtime_bundle();
    cloud.control_raw(infra::http::HttpMethod::Put, "/__control/runtime-bundles/bundle.7z",
        velmora::testing::read_file(bundle.archive("7z")), "application/octet-stream");
    // Tells the application where to fetch the bundle. It is in place before the fixture is made,
    // so the first start can already find it.
    cloud.control(infra::http::HttpMethod::Put, "/__control/products/runtime-env-configs",
        nlohmann::json::array({{{"scopeType", "global"}, {"scopeRef", "runtime_bundle"}, {"envKey", "RUNTIME_BUNDLE_DOWNLOAD_URL"},
            {"valueTemplate", cloud.url("/downloads/runtime/plain/bundle.7z")}, {"enabled", true}, {"updatedAt", 1}}}));
    velmora::testing::AppFixture app(cloud.api_base_url());
    auto const local = app.folder() / ".local";
    write_file(local / kLeftoverName, "half of a bundle");
    // Even a complete archive goes: it was never unpacked, and a later install fetches its own.
    write_file(local / "runtime-bundle-download.7z", "a whole bundle, never unpacked");
    write_file(local / "runtime-bundle-staging" / "bundle" / "comfyui" / "main.py", "half unpacked");
    auto const users = app.folder() / "outside" / "keep.txt";
    write_file(users, "the user's");
    // Has the name of a download but is a link, so neither it nor the file behind it may be
    // touched.
    fs::create_symlink(users, local / "runtime-bundle-download.zip");

    auto const later = app.open_again();

    EXPECT_FALSE(fs::exists(local / kLeftoverName));
    EXPECT_FALSE(fs::exists(local / "runtime-bundle-download.7z"));
    EXPECT_FALSE(fs::exists(local / "runtime-bundle-staging"));
    // A link is not ours to remove, nor what it points at.
    EXPECT_TRUE(fs::is_symlink(local / "runtime-bundle-download.zip"));
    EXPECT_EQ(velmora::testing::read_file(users), "the user's");

    auto const started = later->start_runtime_bundle_download();
    ASSERT_TRUE(started) << started.error().message;
    // The download runs in the background and also stops being in progress when it fails, so the
    // phase has to be checked afterwards.
    ASSERT_TRUE(velmora::testing::wait_until([&] { return !later->runtime_bundle_download_progress().in_progress(); }, 60s));
    auto const progress = later->runtime_bundle_download_progress();
    EXPECT_EQ(progress.phase, "completed") << progress.error.value_or("");
    // The bundle ends up in runtime, beside .local and not in it.
    EXPECT_TRUE(fs::is_regular_file(app.folder() / "runtime" / "comfyui" / "main.py"));
    // This time the install has to clear its own staging folder, as no further start follows.
    EXPECT_FALSE(fs::exists(local / "runtime-bundle-staging"));
}

} // namespace
} // namespace velmora::app
