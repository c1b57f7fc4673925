#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/error.h"

// Working files and folders of jobs that write beside the user's files (a
// video part being encoded, a strip's frames) or in the system's temporary
// folder (a text recognition's script): each is created new under a random
// name of its kind and locked while its job holds it, so that the start-up
// sweep removes only what a job cut off by a crash or a kill left behind.
namespace velmora::infra::working_files {

// ".{uuid}.part{extension}": a video part, renamed into place once whole.
inline constexpr std::string_view kVideoPartFormat = ".{}.part{}";
// The folder strips are written to, beside their video or in a given folder.
inline constexpr std::string_view kStripOutputFolder = ".tmp";
// ".strip_frames_{uuid}": the frames of one strip, in kStripOutputFolder.
inline constexpr std::string_view kStripFramesFormat = ".strip_frames_{}";
// This and six random characters: the private folder of one recognition run.
inline constexpr std::string_view kRecognitionFolderPrefix = "velmora_ppocr_";

// One working file or folder, removed with whatever it holds when its holder
// goes; a failed removal is ignored.
class HeldPath {
public:
    // A new empty file for a part of a video whose file name ends in
    // `extension` (".mp4", or empty), in `folder`.
    [[nodiscard]] static core::AppResult<HeldPath> video_part(std::filesystem::path const& folder, std::string_view extension);
    // A new folder for a strip's frames in `folder`.
    [[nodiscard]] static core::AppResult<HeldPath> strip_frames(std::filesystem::path const& folder);
    // A new folder only the owner may enter, in `parent`.
    [[nodiscard]] static core::AppResult<HeldPath> recognition_folder(std::filesystem::path const& parent);

    HeldPath(HeldPath&& other) noexcept;
    HeldPath& operator=(HeldPath&&) = delete;
    HeldPath(HeldPath const&) = delete;
    HeldPath& operator=(HeldPath const&) = delete;
    ~HeldPath();

    std::filesystem::path const& path() const { return m_path; }
    // Removes the file or folder now; the holder keeps nothing afterwards.
    void remove_now();

private:
    HeldPath(int lock, std::filesystem::path path);

    int m_lock = -1;
    std::filesystem::path m_path;
};

// Removes, in `folder` itself, the entries named as above whose job is gone:
// part files, frame and recognition folders, each of the right type. Links
// are neither followed nor removed; failures are ignored.
void remove_abandoned(std::filesystem::path const& folder);

} // namespace velmora::infra::working_files
