#pragma once

#include <stop_token>
#include <string>

#include "core/base/error.h"
#include "core/media/video_frame_strip.h"
#include "infra/json/json_record.h"

// The command that lays a short video's frames out in one picture (core::media).
namespace velmora::api::paths {

using namespace infra::json::records;

struct BuildVideoFrameStripPngPayload {
    std::string source_video_path;
    // A folder, or "0" or "1" (or nothing) for the video's own folder.
    std::string output_dir_raw;

    static constexpr auto kJson = json_record("BuildVideoFrameStripPngPayload", RecordLayout::ObjectOrArray,
        json_field("sourceVideoPath", &BuildVideoFrameStripPngPayload::source_video_path, infra::json::read_path, Presence::Required),
        json_field("outputDirRaw", &BuildVideoFrameStripPngPayload::output_dir_raw, infra::json::read_path, Presence::Required));
};

[[nodiscard]] core::AppResult<core::media::BuildVideoFrameStripPngResult> build_video_frame_strip_png_impl(
    std::stop_token stop, BuildVideoFrameStripPngPayload const& payload);

} // namespace velmora::api::paths
