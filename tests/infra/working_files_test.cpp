/*
 * Exercises HeldPath and remove_abandoned on real temporary folders. A HeldPath creates a uniquely
 * named file or folder and removes it when the holder is destroyed; remove_abandoned clears
 * leftovers that follow the same naming but have no living holder. Each test ends by comparing the
 * full listing from entries_below with an expected set, so a stray entry fails as surely as a
 * missing one.
 */
#include "infra/working_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace velmora::infra::working_files {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;
using velmora::testing::write_file;

constexpr char kUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Folders are listed as entries of their own beside the files in them. A symbolic link to a folder
// is listed but not entered, which is the iterator's default.
std::set<std::string> entries_below(fs::path const& folder)
{
    std::set<std::string> entries;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        entries.insert(entry.path().lexically_relative(folder).string());
    return entries;
}

TEST(WorkingFiles, held_paths_are_new_named_by_kind_and_gone_with_their_holder)
{
    TempDir folder;
    std::optional<fs::path> part;
    std::optional<fs::path> frames;
    std::optional<fs::path> recognition;
    {
        auto const held_part = HeldPath::video_part(folder.path(), ".mp4");
        auto const held_frames = HeldPath::strip_frames(folder.path());
        auto const held_recognition = HeldPath::recognition_folder(folder.path());
        ASSERT_TRUE(held_part && held_frames && held_recognition);
        part = held_part->path();
        frames = held_frames->path();
        recognition = held_recognition->path();
        EXPECT_EQ(part->parent_path(), folder.path());
        // The 36 characters are the 32 hex digits and 4 hyphens of a UUID; uppercase digits would
        // fail.
        EXPECT_TRUE(std::regex_match(part->filename().string(), std::regex("\\.[0-9a-f-]{36}\\.part\\.mp4")));
        EXPECT_TRUE(std::regex_match(frames->filename().string(), std::regex("\\.strip_frames_[0-9a-f-]{36}")));
        EXPECT_TRUE(std::regex_match(recognition->filename().string(), std::regex("velmora_ppocr_[A-Za-z0-9]{6}")));
        EXPECT_TRUE(fs::is_regular_file(*part));
        EXPECT_EQ(fs::file_size(*part), 0u);
        EXPECT_TRUE(fs::is_directory(*frames));
        // The mode must be exactly 0700: the mask keeps the nine read, write and execute bits, so
        // access for group or others breaks the equality.
        EXPECT_EQ(fs::status(*recognition).permissions() & fs::perms::all, fs::perms::owner_all);
        // With a file inside, the holder has to delete the folder together with its contents.
        write_file(*frames / "frame_0000.png", "frame");
    }
    EXPECT_EQ(entries_below(folder.path()), std::set<std::string> {});
}

TEST(WorkingFiles, a_part_renamed_into_place_stays_there)
{
    TempDir folder;
    auto const final_path = folder / "分段1.mp4";
    {
        auto const part = HeldPath::video_part(folder.path(), ".mp4");
        ASSERT_TRUE(part);
        write_file(part->path(), "video");
        // From here on nothing exists at the holder's own path, so its destructor must cope with
        // that and leave the final file alone.
        fs::rename(part->path(), final_path);
    }
    EXPECT_EQ(entries_below(folder.path()), std::set<std::string> {"分段1.mp4"});
}

TEST(WorkingFiles, a_sweep_removes_what_no_job_holds_and_leaves_the_rest)
{
    TempDir folder;
    auto const held_part = HeldPath::video_part(folder.path(), ".mov");
    auto const held_frames = HeldPath::strip_frames(folder.path());
    auto const held_recognition = HeldPath::recognition_folder(folder.path());
    ASSERT_TRUE(held_part && held_frames && held_recognition);
    write_file(held_frames->path() / "frame_0000.png", "being written");

    // Left by jobs that are gone.
    for (auto const* name : {".0f8fad5b-d9cb-469f-a165-70867728950e.part.mp4", ".0f8fad5b-d9cb-469f-a165-70867728950e.part"})
        write_file(folder / name, "half a part");
    write_file(folder / (std::string(".strip_frames_") + kUuid) / "frame_0003.png", "frames");
    write_file(folder / "velmora_ppocr_a1B2c3" / "ppocr_scan.py", "script");

    // Named alike but not ours, or not of the right kind.
    auto const outside = folder / "outside";
    write_file(outside / "keep.txt", "the user's");
    // Near misses: uppercase digits, no dot after "part", no leading dot, a last group of 10
    // digits instead of 12. The names that do fit a working folder are plain files here, the wrong
    // kind.
    std::set<std::string> const kept_files {".0F8FAD5B-D9CB-469F-A165-70867728950E.part.mp4",
        ".0f8fad5b-d9cb-469f-a165-70867728950e.partmp4", "0f8fad5b-d9cb-469f-a165-70867728950e.part.mp4",
        ".0f8fad5b-d9cb-469f-a165-7086772895.part.mp4", ".strip_frames_1f8fad5b-d9cb-469f-a165-70867728950e", "velmora_ppocr_Q1w2E3",
        "velmora_ppocr_short", "clip.mp4"};
    for (auto const& name : kept_files)
        write_file(folder / name, "the user's");
    write_file(folder / (std::string(".") + kUuid + ".part.mp4.d") / "inner", "a folder named like a part");
    write_file(folder / "velmora_ppocr_X1y2Z3.d" / "inner", "the user's");
    // "linked" supplies the six characters the name needs and the target is a folder, so the link
    // survives only if the sweep does not judge it by its target.
    fs::create_symlink(outside, folder / "velmora_ppocr_linked");
    fs::create_symlink(outside / "keep.txt", folder / (std::string(".") + kUuid + ".part.png"));
    write_file(folder / "nested" / (std::string(".") + kUuid + ".part.mp4"), "not in the swept folder itself");

    // Taken before the sweep and then reduced by what should go, so the held entries stay expected
    // without being named.
    auto expected = entries_below(folder.path());
    for (auto const* name : {".0f8fad5b-d9cb-469f-a165-70867728950e.part.mp4", ".0f8fad5b-d9cb-469f-a165-70867728950e.part",
             ".strip_frames_0f8fad5b-d9cb-469f-a165-70867728950e/frame_0003.png", "velmora_ppocr_a1B2c3/ppocr_scan.py"})
        expected.erase(name);
    expected.erase(std::string(".strip_frames_") + kUuid);
    expected.erase("velmora_ppocr_a1B2c3");
    remove_abandoned(folder.path());
    EXPECT_EQ(entries_below(folder.path()), expected);
    EXPECT_EQ(velmora::testing::read_file(outside / "keep.txt"), "the user's");
}

} // namespace
} // namespace velmora::infra::working_files
