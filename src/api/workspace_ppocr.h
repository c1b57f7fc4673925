#pragma once

#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/field_readers.h"
#include "infra/json/json_record.h"

// The commands that read the text lines of a workspace picture, on this
// machine or through the cloud service (core::ocr); both answer the same
// record.
namespace velmora::api::workspace_ppocr {

using namespace infra::json::records;

struct RunWorkspacePpocrPayload {
    std::string image_path;

    static constexpr auto kJson = json_record("RunWorkspacePpocrPayload", RecordLayout::ObjectOrArray,
        json_field("imagePath", &RunWorkspacePpocrPayload::image_path, infra::json::read_string, Presence::Required));
};

struct RunWorkspacePpocrCloudPayload {
    std::string access_token;
    std::string image_path;

    static constexpr auto kJson = json_record("RunWorkspacePpocrCloudPayload", RecordLayout::ObjectOrArray,
        json_field("accessToken", &RunWorkspacePpocrCloudPayload::access_token, infra::json::read_string, Presence::Required),
        json_field("imagePath", &RunWorkspacePpocrCloudPayload::image_path, infra::json::read_path, Presence::Required));
};

// With the configuration of the default database path.
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr(std::stop_token stop, RunWorkspacePpocrPayload const& payload);
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud(std::stop_token stop, RunWorkspacePpocrCloudPayload const& payload);

} // namespace velmora::api::workspace_ppocr
