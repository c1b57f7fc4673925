#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/field_readers.h"
#include "infra/json/json_record.h"

// Reading the text lines of a workspace picture. Both the local run and the
// cloud service answer `RunWorkspacePpocrResponse`.
namespace velmora::api::workspace_ppocr {

using namespace infra::json::records;
namespace json = infra::json;

inline constexpr std::string_view kCloudOcrNeedsSignIn = "请先登录后再使用云端文字识别。";
inline constexpr std::string_view kOcrSourceMissing = "源图片不存在或不可读取。";

using QuadPoint = std::array<double, 2>;
using Quad = std::array<QuadPoint, 4>;

struct WorkspaceOcrRegion {
    Quad quad {};

    bool operator==(WorkspaceOcrRegion const&) const = default;
};

struct RunWorkspacePpocrResponse {
    std::vector<std::string> texts;
    std::vector<WorkspaceOcrRegion> regions;

    // {"texts", "regions"}, the regions left out when there are none.
    nlohmann::ordered_json to_json() const;
};

// The first four entries with at least two numbers, as points; fewer points
// are padded with the last one, none with (0, 0).
Quad normalize_quad_points(std::vector<std::vector<double>> const& points);

struct WorkspacePpocrCloudRegion {
    std::vector<std::vector<double>> quad;

    static constexpr auto kJson = json_record("WorkspacePpocrCloudRegion", RecordLayout::ObjectOrArray,
        json_field("quad", &WorkspacePpocrCloudRegion::quad, list_of(list_of(json::read_f64)), Presence::Required));
};

struct WorkspacePpocrCloudResponse {
    std::vector<std::string> texts;
    std::vector<WorkspacePpocrCloudRegion> regions;

    static constexpr auto kJson = json_record("WorkspacePpocrCloudResponse", RecordLayout::ObjectOrShortArray,
        json_field("texts", &WorkspacePpocrCloudResponse::texts, json::read_string_list, Presence::Required),
        json_field("regions", &WorkspacePpocrCloudResponse::regions, list_of(json::read_record<WorkspacePpocrCloudRegion>)));
};

// One region per text: quads normalised, a short list padded with copies of
// its last region (or of a zero quad), a long one cut.
RunWorkspacePpocrResponse cloud_response_to_local(WorkspacePpocrCloudResponse const& response);

struct RunWorkspacePpocrCloudPayload {
    std::string access_token;
    std::string image_path;

    static constexpr auto kJson = json_record("RunWorkspacePpocrCloudPayload", RecordLayout::ObjectOrArray,
        json_field("accessToken", &RunWorkspacePpocrCloudPayload::access_token, json::read_string, Presence::Required),
        json_field("imagePath", &RunWorkspacePpocrCloudPayload::image_path, json::read_path, Presence::Required));
};

// Loads the configuration afresh for the service's address; the token is
// trimmed and a blank one refused before anything is read.
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud(RunWorkspacePpocrCloudPayload const& payload);
// As above, with the configuration beside `database_path`.
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud_at(
    std::filesystem::path const& database_path, RunWorkspacePpocrCloudPayload const& payload);

} // namespace velmora::api::workspace_ppocr
