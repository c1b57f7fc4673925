/*
 * Drives the installers for workflows, models and custom nodes against temporary folders and
 * checks what lands on disk, which progress reports arrive and how errors are worded. Downloads
 * come from a fake HTTP server that hands out files the test has written first, while the archive
 * tests pass bytes straight to the extract functions. The main fixture puts a data root and a
 * runtime root inside one temporary folder and records progress as text. The cancel test uses a
 * database-backed manager instead, so that a cancel raised inside a progress callback can be
 * followed back through the download into the stored record.
 */
#include "core/preparation/preparation_install.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/preparation/preparation_manager.h"
#include "infra/archive/archive_texts.h"
#include "infra/child_process.h"
#include "support/file_server_fake.h"
#include "support/make_zip.h"
#include "support/runtime_bundle.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using products::DownloadSource;
using velmora::testing::error_of;
using velmora::testing::FileServerFake;
using velmora::testing::make_zip;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// Two attempts leave room for a retry, so a test can tell a retried download from one that was
// given up, and the 10 ms pause keeps the failing cases short.
DownloadOptions const kQuickRetries {.attempts = 2, .pause = std::chrono::milliseconds(10)};

// Returns folders as well as files, relative to root. Directory iteration has no fixed order, so
// the names are sorted before they are compared. The iterator does not follow directory links, so
// a link shows up as a single name without its target's contents.
std::vector<std::string> tree(fs::path const& root)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).string());
    std::ranges::sort(names);
    return names;
}

class PreparationInstall : public ::testing::Test {
protected:
    InstallRoots roots() const { return {m_folder / "data", m_folder / "runtime"}; }
    fs::path workflow_folder(std::string const& entry) const { return m_folder / "data/product-packages" / entry; }

    // Builds one callback per label and appends each report as "label:received/total", with 0
    // standing in for an unknown total. Returning success lets the download go on. The callbacks
    // capture the fixture, so they must not outlive the test.
    ProgressFor progress()
    {
        return [this](std::string const& label) -> DownloadProgress {
            return [this, label](std::uint64_t received, std::optional<std::uint64_t> total) -> AppResult<void> {
                m_reports.push_back(fmt::format("{}:{}/{}", label, received, total.value_or(0)));
                return {};
            };
        };
    }

    // The id is fixed to "wf", which is therefore the label in the progress reports, while entry
    // names the target folder under product-packages.
    AppResult<void> install(std::string const& entry, std::vector<DownloadSource> sources)
    {
        products::WorkflowSpec spec;
        spec.id = "wf";
        spec.source_entry = entry;
        spec.sources = std::move(sources);
        return install_workflow(roots(), spec, progress(), kQuickRetries);
    }

    // Declaration order matters here: the served path is built from the folder and the server from
    // the served path. Destruction runs in reverse, so the server goes before its folder.
    TempDir m_folder;
    fs::path m_served = m_folder / "served";
    FileServerFake m_server {m_served};
    std::vector<std::string> m_reports;
};

TEST(PreparationInstallNames, archive_hints_and_manifest_names)
{
    // The extension is read from the path without the query and without regard to case:
    // "wf.ZIP?sig=a.json" is a zip although the text ends in ".json". The last hint ends in "zip"
    // but has no dot, so it names no format.
    for (auto const& [hint, format] : std::vector<std::pair<std::string, std::optional<infra::archive::ArchiveFormat>>> {
             {"https://x/wf.ZIP?sig=a.json", infra::archive::ArchiveFormat::Zip},
             {"/p/nodes.7z", infra::archive::ArchiveFormat::SevenZip},
             {"https://x/wf.json", std::nullopt},
             {"https://x/wf.rar", std::nullopt},
             {"https://x/zip", std::nullopt},
         }) {
        SCOPED_TRACE(hint);
        auto const found = archive_format_from_hint(hint);
        EXPECT_EQ(found ? std::optional(*found) : std::nullopt, format);
        if (!format) {
            EXPECT_EQ(error_of(found), kArchiveFormatUnsupported);
        }
    }
    // Blank names, absolute paths and names that climb are refused. "a/.." is refused too, as it
    // resolves to the base folder itself and not to something inside it. The error quotes the name
    // as given, blanks included.
    for (std::string_view unsafe : {"", "  ", "/abs", ".", "..", "a/../../b", "a/.."})
        EXPECT_EQ(error_of(checked_manifest_name(unsafe)), fmt::format(fmt::runtime(kUnsafeManifestName), unsafe)) << unsafe;
    EXPECT_EQ(checked_manifest_name(" sub/model.bin ").value(), "sub/model.bin");
}

TEST_F(PreparationInstall, zip_with_wrapper_folders_is_flattened_and_climbing_entries_are_skipped)
{
    // The workflow sits two folders deep, and the other entries try to leave the target: by "..",
    // by an absolute path, through a link already on disk, and through a link the archive brings
    // itself. Seen from the "cut" folder, "../../../outside" passes product-packages and data and
    // ends at the "outside" folder created below.
    make_zip(m_served / "wf.zip",
        {{"outer/inner/workspace.json", "{\"n\":1}"}, {"outer/inner/assets/a.png", "png"}, {"../escaped.txt", "no"}, {"/abs.txt", "no"},
            {"link/evil.txt", "no"}, {"up", {{"link", "../../../outside"}}}, {"up/pwn.txt", "no"}});
    write_file(workflow_folder("cut") / "stale.txt", "old");
    // A link already in the folder is removed, never written through.
    fs::create_directories(m_folder / "outside");
    fs::create_directory_symlink(m_folder / "outside", workflow_folder("cut") / "link");
    // The query after ".zip" must not hide the archive format.
    ASSERT_TRUE(install("cut", {{"direct", m_server.url("/wf.zip") + "?token=1", {}, {}, {}}}).has_value());
    // The contents of outer/inner have moved to the top and stale.txt is gone. "link" and "up" are
    // now ordinary folders, so the files below them stayed inside the target.
    EXPECT_EQ(tree(workflow_folder("cut")),
        (std::vector<std::string> {"assets", "assets/a.png", "link", "link/evil.txt", "up", "up/pwn.txt", "workspace.json"}));
    EXPECT_FALSE(fs::is_symlink(workflow_folder("cut") / "link"));
    EXPECT_TRUE(fs::is_empty(m_folder / "outside"));
    EXPECT_FALSE(fs::is_symlink(workflow_folder("cut") / "up")) << "a link entry leading out is not created";
    EXPECT_EQ(read_file(workflow_folder("cut") / "workspace.json"), "{\"n\":1}");
    // From the "cut" folder "../escaped.txt" would land in product-packages. The next check covers
    // a spot one level higher.
    EXPECT_FALSE(fs::exists(m_folder / "data/product-packages/escaped.txt"));
    EXPECT_FALSE(fs::exists(m_folder / "data/escaped.txt"));
}

TEST_F(PreparationInstall, plain_files_local_and_7z_sources)
{
    // A source that is not an archive is stored as workspace.json, whatever its own file name.
    write_file(m_served / "wf.json", "{\"plain\":true}");
    ASSERT_TRUE(install("plain", {{"direct", m_server.url("/wf.json"), {}, {}, {}}}).has_value());
    EXPECT_EQ(read_file(workflow_folder("plain") / "workspace.json"), "{\"plain\":true}");
    EXPECT_EQ(tree(workflow_folder("plain")), std::vector<std::string> {"workspace.json"});

    write_file(m_folder / "tree/pack/workspace.json", "{\"seven\":1}");
    // Running the tool inside "tree" gives the archive the wrapper folder "pack", so the 7z path
    // has to flatten as well.
    auto run = infra::child_process::run({velmora::testing::seven_zip_tool(), {"a", "-bd", "../wf.7z", "pack"}, m_folder / "tree"});
    ASSERT_TRUE(run && run->succeeded()) << (run ? run->standard_output : run.error().message);
    ASSERT_TRUE(install("seven", {{"local_file", (m_folder / "wf.7z").string(), {}, {}, {}}}).has_value());
    EXPECT_EQ(tree(workflow_folder("seven")), std::vector<std::string> {"workspace.json"});
    EXPECT_EQ(read_file(workflow_folder("seven") / "workspace.json"), "{\"seven\":1}");
    // A local file reports progress too, and its last report has received equal to total.
    EXPECT_EQ(m_reports.back(), fmt::format("wf:{0}/{0}", fs::file_size(m_folder / "wf.7z")));
}

// The third field of a source sets the order: the sources are given as 1, none, 0 and none, but
// the error lists 0 first, then 1, then the one without a number. The blank source is dropped
// without a mention, and the ftp address is trimmed before it is quoted.
TEST_F(PreparationInstall, failed_sources_are_listed_and_the_folder_left_empty)
{
    make_zip(m_served / "empty.zip", {{"readme.txt", "no workflow"}});
    auto const failed = install("gone",
        {{"direct", m_server.url("/empty.zip"), 1, {}, {}}, {"ftp", " ftp://x ", {}, {}, {}},
            {"local_file", (m_folder / "missing.json").string(), 0, {}, {}}, {"direct", "  ", {}, {}, {}}});
    EXPECT_EQ(error_of(failed),
        fmt::format("failed to install workflow: [{}] failed to read local workflow source: No such file or directory | "
                    "[{}] workflow archive does not contain workspace.json | [ftp://x] unsupported workflow source type: ftp",
            (m_folder / "missing.json").string(), m_server.url("/empty.zip")));
    // The archive did hold readme.txt, so an empty folder shows that nothing of a failed source is
    // left behind.
    EXPECT_TRUE(fs::is_empty(workflow_folder("gone")));
    EXPECT_EQ(error_of(install("none", {{"direct", " ", {}, {}, {}}})), "failed to install workflow: no usable sources configured");
    // The entry name is checked as a manifest name, so one that climbs gives that error and not a
    // list of failed sources. Joined to product-packages it would have meant data/outside.
    EXPECT_EQ(error_of(install("../outside", {{"direct", m_server.url("/x"), {}, {}, {}}})),
        fmt::format(fmt::runtime(kUnsafeManifestName), "../outside"));
    EXPECT_FALSE(fs::exists(m_folder / "data/outside"));
}

TEST_F(PreparationInstall, models_install_in_order_and_the_first_failure_stops_the_step)
{
    write_file(m_served / "a.bin", "aaaa");
    write_file(m_folder / "local/b.bin", "bbb");
    // "a" succeeds through its second source only. "d" could be installed, so its absence later
    // shows that the failure of "c" ended the step. "e" has a blank path and no sources.
    std::vector<products::ModelDependency> const models {
        {"a", "checkpoints/a.bin", {{"direct", m_server.url("/missing.bin"), 0, {}, {}}, {"direct", m_server.url("/a.bin"), 1, {}, {}}}},
        {"b", "loras/b.bin", {{"local_file", (m_folder / "local/b.bin").string(), {}, {}, {}}}},
        {"c", "c.bin", {{"direct", m_server.url("/missing.bin"), {}, {}, {}}}},
        {"d", "d.bin", {{"direct", m_server.url("/a.bin"), {}, {}, {}}}},
        {"e", " ", {}},
    };
    auto const models_dir = m_folder / "runtime/comfyui/models";
    ASSERT_TRUE(install_models(roots(), models, {"a", "b"}, progress(), kQuickRetries).has_value());
    EXPECT_EQ(read_file(models_dir / "checkpoints/a.bin"), "aaaa");
    EXPECT_EQ(read_file(models_dir / "loras/b.bin"), "bbb");
    EXPECT_FALSE(fs::exists(models_dir / "loras/b.bin.part"));
    EXPECT_EQ(m_reports.back(), "b:3/3");

    auto const failed = install_models(roots(), models, {"c", "d"}, progress(), kQuickRetries);
    EXPECT_TRUE(error_of(failed).starts_with("failed to install model c: download request failed for ")) << error_of(failed);
    EXPECT_FALSE(fs::exists(models_dir / "c.bin"));
    EXPECT_TRUE(fs::exists(models_dir / "c.bin.part")) << "the temporary file stays behind";
    EXPECT_FALSE(fs::exists(models_dir / "d.bin")) << "later models are not attempted";

    // An unknown id and a blank path are reported as such, with no download involved, so the
    // default retry options cost no time here.
    EXPECT_EQ(error_of(install_models(roots(), models, {"x"}, progress())), "model spec not found: x");
    EXPECT_EQ(error_of(install_models(roots(), models, {"e"}, progress())), "model e is missing required path");
}

TEST_F(PreparationInstall, folder_operations_never_reach_through_links)
{
    write_file(m_folder / "outside/keep.txt", "keep");
    auto const folder = m_folder / "work";
    write_file(folder / "wrapper/file.txt", "f");
    fs::create_directory_symlink(m_folder / "outside", folder / "wrapper/linked");
    // The children move up one level and the emptied wrapper is removed. The link is moved as a
    // link, and its target stays where it was.
    ASSERT_TRUE(move_directory_contents(folder / "wrapper", folder).has_value());
    EXPECT_TRUE(fs::is_symlink(folder / "linked"));
    EXPECT_FALSE(fs::exists(folder / "wrapper"));
    ASSERT_TRUE(clear_directory_contents(folder).has_value());
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(read_file(m_folder / "outside/keep.txt"), "keep");
    // Clearing a folder that does not exist counts as success.
    EXPECT_TRUE(clear_directory_contents(m_folder / "absent").has_value());

    fs::create_directory_symlink(m_folder / "outside", folder / "link");
    EXPECT_EQ(find_named_file(folder), std::nullopt);
}

} // namespace
} // namespace velmora::core::preparation

namespace velmora::core::preparation {
namespace {

class PreparationCancel : public velmora::testing::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // The repository needs the database that the base SetUp prepares, which is why the manager
        // is an optional filled in here and not a plain member.
        m_manager.emplace(infra::db::PreparationRepository(settings().database()));
    }

    std::optional<ProductPreparationManager> m_manager;
};

TEST_F(PreparationCancel, a_cancel_inside_a_download_ends_the_run_canceled_without_another_source)
{
    TempDir served;
    write_file(served / "big.bin", std::string(400000, 'b'));
    FileServerFake server(served.path());
    // At 10000 bytes every 20 ms the 400000 bytes take 40 chunks, so a cancel at 30000 bytes falls
    // well before the end.
    server.script("/big.bin", {.trickle_bytes = 10000, .trickle_delay_ms = 20});
    // The query makes the second source a different address for the same file, so falling back to
    // it would show up as a second request.
    std::vector<products::ModelDependency> const models {
        {"big", "big.bin", {{"direct", server.url("/big.bin"), 0, {}, {}}, {"direct", server.url("/big.bin?second"), 1, {}, {}}}}};
    auto const type = std::string("local.upscale");
    m_manager->update_progress(type, PreparationPhase::Models, std::nullopt, 1, 3, "installingModels");
    // Wraps the manager's own callback: the cancel is requested first, then inner is called, and
    // its error goes back to the downloader as the callback's result.
    ProgressFor const progress_for = [&](std::string const& label) -> DownloadProgress {
        auto inner = m_manager->download_progress(type, label);
        return [this, inner, type](std::uint64_t received, std::optional<std::uint64_t> total) -> AppResult<void> {
            if (received >= 30000)
                m_manager->request_cancel(type);
            return inner(received, total);
        };
    };
    auto const result = install_models({m_root.path() / "data", m_root.path() / "runtime"}, models, {"big"}, progress_for, kQuickRetries);
    EXPECT_EQ(error_of(result), kPreparationCanceled);
    EXPECT_EQ(server.requests().size(), 1u) << "no further attempt and no second source";

    // Given the cancel text, fail_progress records the phase Canceled and not Failed.
    m_manager->fail_progress(type, result.error().message);
    auto const record = m_manager->get_progress(type).value();
    EXPECT_EQ(record.phase, PreparationPhase::Canceled);
    EXPECT_EQ(record.logs.back(), kMessagePreparationCanceledLog);
}

} // namespace
} // namespace velmora::core::preparation

namespace velmora::core::preparation {
namespace {

TEST(CustomNodeArchive, one_top_folder_is_flattened_and_other_layouts_kept)
{
    TempDir folder;
    struct Case {
        std::string name;
        nlohmann::json entries;
        std::vector<std::string> tree;
    };
    // Only a single top folder is taken as a wrapper. In "two" the __MACOSX folder is a second one
    // beside node-main, so both stay. The stale file written to each target must be gone in every
    // case.
    for (auto const& c : std::vector<Case> {
             {"single", {{"node-main/__init__.py", "x"}, {"node-main/lib/a.py", "a"}}, {"__init__.py", "lib", "lib/a.py"}},
             {"two", {{"node-main/__init__.py", "x"}, {"__MACOSX/node-main/._x", "r"}},
                 {"__MACOSX", "__MACOSX/node-main", "__MACOSX/node-main/._x", "node-main", "node-main/__init__.py"}},
             {"flat", {{"__init__.py", "x"}}, {"__init__.py"}},
         }) {
        SCOPED_TRACE(c.name);
        auto const archive = folder / (c.name + ".zip");
        make_zip(archive, c.entries);
        auto const target = folder / "custom_nodes" / c.name;
        write_file(target / "stale.py", "old");
        ASSERT_TRUE(extract_custom_node_archive(read_file(archive), archive.string(), target).has_value());
        EXPECT_EQ(tree(target), c.tree);
    }
    // The format is checked before the target is touched, so an unsupported archive leaves the
    // installed node as it was.
    write_file(folder / "custom_nodes/kept/old.py", "old");
    EXPECT_EQ(
        error_of(extract_custom_node_archive("bytes", "https://x/node.rar", folder / "custom_nodes/kept")), kArchiveFormatUnsupported);
    EXPECT_EQ(read_file(folder / "custom_nodes/kept/old.py"), "old");

    // The link is the folder's sole entry and points to a directory, so following it would look
    // like a single wrapper and pull keep.py out of its place.
    write_file(folder / "outside/keep.py", "keep");
    fs::create_directories(folder / "linked");
    fs::create_directory_symlink(folder / "outside", folder / "linked/only");
    ASSERT_TRUE(normalize_custom_node_installation(folder / "linked").has_value());
    EXPECT_TRUE(fs::is_symlink(folder / "linked/only")) << "a link is not flattened";
    EXPECT_EQ(read_file(folder / "outside/keep.py"), "keep");
}

TEST(PreparationArchiveLimits, node_and_workflow_archives_over_their_limits_are_refused)
{
    TempDir folder;
    // Stored entries of a byte or two whose headers declare far more.
    make_zip(folder / "node.zip", {{"node/a.py", "a"}, {"node/b.py", "b"}}, {{"node/a.py", 0xFFFFFFF0}, {"node/b.py", 0xFFFFFFF0}});
    make_zip(folder / "wf.zip", {{"workspace.json", "{}"}}, {{"workspace.json", 0x60000000}});
    auto const over = [](std::uint64_t expanded, std::uint64_t limit) {
        return fmt::format(fmt::runtime(infra::archive::kExpandsOverLimit), expanded, limit);
    };
    auto const node = folder / "custom_nodes/node";
    // The declared sizes are summed in 64 bits: twice 4294967280 is 8589934560, which no longer
    // fits in 32 bits. The refusal rests on the declared sizes, since the stored data is one byte
    // per entry.
    EXPECT_EQ(error_of(extract_custom_node_archive(read_file(folder / "node.zip"), "node.zip", node)),
        over(2 * std::uint64_t {0xFFFFFFF0}, infra::archive::kCustomNodeLimits.max_total_bytes));
    EXPECT_TRUE(fs::is_empty(node));
    auto const workflow = folder / "product-packages/wf/workspace.json";
    write_file(workflow.parent_path() / "stale.txt", "old");
    EXPECT_EQ(error_of(extract_workflow_archive(read_file(folder / "wf.zip"), "wf.zip", workflow)),
        over(0x60000000, infra::archive::kWorkflowLimits.max_total_bytes));
    // The old contents are gone even though the archive was refused.
    EXPECT_TRUE(fs::is_empty(workflow.parent_path()));
}

} // namespace
} // namespace velmora::core::preparation
