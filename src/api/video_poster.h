/*
 * Declares the poster command and the payload it takes. The kJson description ties the JSON name
 * to the struct member, so a renamed member must be changed there too, while the JSON name stays
 * for callers.
 */
#pragma once

#include <string>

#include "core/base/error.h"
#include "infra/json/json_record.h"

// The command that gives a video card its still picture (core::media).
namespace velmora::api::video_poster {

using namespace infra::json::records;

struct ExtractAssetLibraryVideoPosterPayload {
    std::string video_path;

    static constexpr auto kJson = json_record("ExtractAssetLibraryVideoPosterPayload", RecordLayout::ObjectOrArray,
        json_field("videoPath", &ExtractAssetLibraryVideoPosterPayload::video_path, infra::json::read_path, Presence::Required));
};

[[nodiscard]] core::AppResult<std::string> extract_asset_library_video_poster(ExtractAssetLibraryVideoPosterPayload const& payload);

} // namespace velmora::api::video_poster
