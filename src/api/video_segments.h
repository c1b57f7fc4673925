/*
 * Declares the command and its payload, whose kJson description maps the camelCase JSON names to
 * the members. The stop token travels beside the payload and is no part of the JSON.
 */
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/media/video_segments.h"
#include "infra/json/json_record.h"

// The command that cuts a video into 15-second parts (core::media).
namespace velmora::api::paths {

using namespace infra::json::records;

struct SplitVideoInto15sSegmentsPayload {
    std::string source_path;
    std::string output_dir;
    // Stays empty when the caller gives no template, and is passed on empty.
    std::optional<std::string> segment_name_template;

    // The two paths are marked required; the template, last in the order, is not.
    static constexpr auto kJson = json_record("SplitVideoInto15sSegmentsPayload", RecordLayout::ObjectOrShortArray,
        json_field("sourcePath", &SplitVideoInto15sSegmentsPayload::source_path, infra::json::read_path, Presence::Required),
        json_field("outputDir", &SplitVideoInto15sSegmentsPayload::output_dir, infra::json::read_path, Presence::Required),
        json_field("segmentNameTemplate", &SplitVideoInto15sSegmentsPayload::segment_name_template, infra::json::read_optional_string));
};

[[nodiscard]] core::AppResult<std::vector<core::media::SplitVideoSegmentFile>> split_video_into_15s_segments(
    std::stop_token stop, SplitVideoInto15sSegmentsPayload const& payload);

} // namespace velmora::api::paths
